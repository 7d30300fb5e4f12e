#include "app/cli_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/conversion_job.h"
#include "settings/conversion_settings.h"

namespace qm {

const char* OutcomeText(ConversionOutcome outcome) {
  switch (outcome) {
    case ConversionOutcome::Completed:
      return "Completed";
    case ConversionOutcome::Canceled:
      return "Canceled";
    case ConversionOutcome::Failed:
      return "Failed";
  }
  return "Failed";
}

namespace {

// Turns the worker's calls into one outcome and progress reports.
class WaitingSink : public ProgressSink {
 public:
  WaitingSink(const std::atomic<bool>& cancel, const ProgressCallback& onProgress, int passCount)
      : cancel_(cancel), onProgress_(onProgress), passCount_(passCount) {}

  // Set once right after the job starts, read on the worker thread.
  void setFramesPerPercent(double frames) { framesPerPercent_.store(frames); }

  int OnProgress(int percent, int passesLeft) override {
    if (percent >= 100 || percent < 0) {
      finish(percent >= 100 ? ConversionOutcome::Completed : ConversionOutcome::Failed);
      return 1;
    }
    if (cancel_.load()) {
      finish(ConversionOutcome::Canceled);
      return 0;
    }
    report(percent, passesLeft);
    return 1;
  }

  ConversionOutcome wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
    return outcome_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void finish(ConversionOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
    finished_ = true;
    done_.notify_all();
  }

  void report(int percent, int passesLeft) {
    if (!onProgress_) return;
    const int pass = passCount_ - passesLeft + 1;
    const auto now = Clock::now();
    if (pass != lastPass_) {
      lastPass_ = pass;
      passStart_ = now;
    }
    ProgressReport r;
    r.percent = percent;
    r.pass = pass;
    r.passCount = passCount_;
    r.elapsedSeconds = std::chrono::duration<double>(now - passStart_).count();
    if (r.elapsedSeconds > 0.5 && percent > 0) {
      r.framesPerSecond = framesPerPercent_.load() * percent / r.elapsedSeconds;
      const double passLeftSeconds = r.elapsedSeconds * (100 - percent) / percent;
      const double laterPasses = (passesLeft - 1) * r.elapsedSeconds * 100 / percent;
      r.secondsLeft = passLeftSeconds + laterPasses;
    }
    onProgress_(r);
  }

  const std::atomic<bool>& cancel_;
  const ProgressCallback& onProgress_;
  const int passCount_;
  std::atomic<double> framesPerPercent_{0};
  int lastPass_ = 0;
  Clock::time_point passStart_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  ConversionOutcome outcome_ = ConversionOutcome::Failed;
};

}  // namespace

ConversionResult ConvertFile(const ConversionSettings& settings, const std::string& inputPath,
                             const std::string& outputPath, const std::atomic<bool>& cancel,
                             const ProgressCallback& onProgress, const std::string& requestedTitle,
                             ComponentFactory& components) {
  WaitingSink sink(cancel, onProgress, settings.multipass ? 2 : 1);
  ConversionResult result;
  std::unique_ptr<ConversionJob> job =
      StartJob(settings, inputPath, outputPath, sink, result.reason, components, requestedTitle);
  if (!job) {
    result.outcome = ConversionOutcome::Failed;
    if (result.reason.empty()) result.reason = "the file could not be opened";
    return result;
  }
  result.title = job->movie.title;
  // The source's duration and frame rate were read when it opened; the worker changes
  // neither before its rebuild between passes, long after this.
  const double durationSeconds = job->source ? job->source->durationHns() / 1e7 : 0;
  double fps = job->video.fpsDen > 0 ? double(job->video.fpsNum) / job->video.fpsDen : 0;
  if (fps <= 0 && job->source && job->source->videoType().avgTimePerFrameHns > 0)
    fps = 1e7 / double(job->source->videoType().avgTimePerFrameHns);
  sink.setFramesPerPercent(durationSeconds * fps / 100);
  result.outputPath = job->outputPath;
  result.outcome = sink.wait();
  StopWorker(*job);
  // What the file could not give as asked, then what was changed so that the PSP plays it.
  result.note = job->sourceNote;
  if (!job->note.empty()) result.note += (result.note.empty() ? "" : "; ") + job->note;
  if (result.outcome == ConversionOutcome::Failed) result.reason = job->failureReason;
  return result;
}

}  // namespace qm
