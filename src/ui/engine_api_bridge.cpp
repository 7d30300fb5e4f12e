// TEMPORARY, until the engine implements engine.h: MakeJobSpec and StartJob over the
// engine's ConversionJob/ProgressSink, so that the window runs on engine.h already. The
// input is opened on the job's thread; a cancel reaches the worker at its next report.
// Delete this file when the engine's own StartJob(JobSpec, JobCallbacks) is linked.
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/conversion_job.h"
#include "engine/engine.h"
#include "engine/job_derivation.h"
#include "engine/movie_title.h"

namespace qm {
namespace {

// Runs one job on its own thread and acts as the engine's ProgressSink, so the worker's reports
// come back through OnProgress.
class BridgedJob final : public Job, private ProgressSink {
 public:
  BridgedJob(JobSpec spec, JobCallbacks callbacks)
      : spec_(std::move(spec)), callbacks_(std::move(callbacks)) {
    // Started in the body, after every member is initialised, because run() reads them at once on
    // the new thread.
    thread_ = std::thread([this] { run(); });
  }
  ~BridgedJob() override {
    // Cancels first, so the join waits for the worker's next report rather than the whole
    // conversion.
    cancel();
    wait();
  }
  void cancel() override { canceled_.store(true); }
  void wait() override {
    // The mutex keeps two callers from joining the same thread at once.
    std::lock_guard<std::mutex> lock(waitMutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  int OnProgress(int percent, int passesLeft) override {
    // A negative percent ends as Failed and 100 or more as Completed. Those ends and a cancel
    // answer 0; any other report answers 1.
    if (percent < 0 || percent >= 100) {
      outcome_ = percent < 0 ? Outcome::Failed : Outcome::Completed;
      return 0;
    }
    // The first ordinary report sends onProbed once, with the source note and the job note joined
    // by a newline when both exist.
    if (!probed_) {
      probed_ = true;
      ProbeReport probe;
      probe.outputPath = job_.outputPath;
      probe.title = job_.movie.title;
      probe.note = job_.sourceNote;
      if (!job_.note.empty()) probe.note += (probe.note.empty() ? "" : "\n") + job_.note;
      if (callbacks_.onProbed) callbacks_.onProbed(probe);
    }
    ProgressReport report;
    report.passes = passes_;
    // With two passes, passesLeft 2 gives pass 1 and passesLeft 1 gives pass 2. Then 50 percent in
    // pass 2 shows (100 + 50) / 2 = 75, and the cap at 99 keeps an ordinary report below 100.
    report.pass = std::clamp(passes_ - passesLeft + 1, 1, passes_);
    report.percent = std::clamp(((report.pass - 1) * 100 + percent) / passes_, 0, 99);
    report.currentFile = spec_.inputPath;
    if (callbacks_.onProgress) callbacks_.onProgress(report);
    if (canceled_.load()) {
      outcome_ = Outcome::Canceled;
      return 0;
    }
    return 1;
  }

  void run() {
    JobResult result;
    job_.sourceOptions = spec_.source;
    if (OpenJobSource(job_, spec_.inputPath) != 0) {
      result.reason = job_.failureReason;
      StopWorker(job_);
      finish(result);
      return;
    }
    job_.videoFormat = ToInt(spec_.codec);
    job_.video = spec_.video;
    job_.audio = spec_.audio;
    // Set before StartWorker, since OnProgress divides by it.
    passes_ = job_.video.pass != 0 ? 2 : 1;
    job_.movie.title = ChooseMovieTitle(spec_.title, job_.source->title(), spec_.inputPath);
    if (StartWorker(spec_.outputPath, job_, *this) != 0) {
      result.reason = job_.failureReason;
      StopWorker(job_);
      finish(result);
      return;
    }
    // StopWorker runs on each path, so the worker and the opened source are released before
    // onFinished.
    StopWorker(job_);
    result.outcome = outcome_;
    if (outcome_ == Outcome::Failed) result.reason = job_.failureReason;
    if (outcome_ != Outcome::Failed) result.outputPath = job_.outputPath;
    finish(result);
  }

  void finish(const JobResult& result) {
    if (callbacks_.onFinished) callbacks_.onFinished(result);
  }

  JobSpec spec_;
  JobCallbacks callbacks_;
  ConversionJob job_;
  std::atomic<bool> canceled_{false};
  // Stays Failed unless OnProgress records an end or a cancel.
  Outcome outcome_ = Outcome::Failed;
  bool probed_ = false;
  int passes_ = 1;
  std::mutex waitMutex_;
  std::thread thread_;
};

}  // namespace

JobSpec MakeJobSpec(const ConversionSettings& settings, const std::string& inputPath,
                    const std::string& outputPath, const std::string& title) {
  const DerivedJob derived = DeriveJobParams(settings);
  JobSpec spec;
  spec.inputPath = inputPath;
  spec.outputPath = outputPath;
  spec.title = title;
  spec.codec = VideoCodecFromInt(derived.videoFormat);
  spec.video = derived.video;
  spec.audio = derived.audio;
  spec.source = derived.source;
  return spec;
}

std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks) {
  return std::make_unique<BridgedJob>(std::move(spec), std::move(callbacks));
}

}  // namespace qm
