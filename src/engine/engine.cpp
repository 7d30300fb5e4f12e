// A job's life on its own thread: open and probe the input, claim the movie's file, run
// the worker, and report one result.
#include "engine/engine.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/conversion_job.h"
#include "engine/movie_title.h"
#include "engine/output_names.h"
#include "engine/progress_meter.h"

namespace qm {

const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Completed:
      return "Completed";
    case Outcome::Canceled:
      return "Canceled";
    case Outcome::Failed:
      return "Failed";
  }
  return "Failed";
}

namespace {

// How far a job got before it ended, gathered on its thread.
struct JobEnd {
  std::optional<WorkerEnd> worker;  // empty: the worker never ran
  JobFailure failure;               // why it could not start, when it did not
};

// The one place a job's result is made. A stop ends the source's streams and waits early:
// whatever failed after it was asked for is a cancel, not a failure.
JobResult MakeJobResult(const ConversionJob& job, const JobEnd& end) {
  JobResult result;
  JobFailure failure;
  if (end.worker) {
    result.outcome = end.worker->outcome;
    failure = end.worker->failure;
    if (end.worker->movieKept && result.outcome != Outcome::Failed) {
      result.outputPath = job.outputPath;
    }
  } else {
    result.outcome = Outcome::Failed;
    failure = end.failure;
  }
  if (result.outcome == Outcome::Failed && job.stop.stop_requested()) {
    result.outcome = Outcome::Canceled;
  }
  if (result.outcome != Outcome::Failed) return result;
  // Every failure carries a code, words and a detail, whichever step set it.
  result.failure = failure.code != FailureCode::None ? failure.code : FailureCode::Internal;
  result.reason = !failure.reason.empty() ? failure.reason : "the file could not be converted";
  result.detail = !failure.detail.empty() ? failure.detail : "no detail was recorded";
  return result;
}

ProbeReport MakeProbeReport(const ConversionJob& job, Rational frameRate) {
  ProbeReport probe;
  probe.outputPath = job.outputPath;
  probe.title = job.movieTitle;
  probe.durationHns = job.source ? job.source->durationHns() : 0;
  probe.frameRate = frameRate;
  // What the file could not give as asked, then what was changed so that the PSP plays it.
  probe.note = job.sourceNote;
  if (!job.note.empty()) probe.note += (probe.note.empty() ? "" : "; ") + job.note;
  return probe;
}

JobEnd RunJobSteps(ConversionJob& job, const JobSpec& spec, const JobCallbacks& callbacks) {
  JobEnd end;
  if (!OpenJobSource(job, spec.inputPath)) {
    end.failure = job.failure;
    return end;
  }
  if (job.stop.stop_requested()) return end;  // nothing claimed, nothing to keep
  job.codec = spec.codec;
  job.video = spec.video;
  job.audio = spec.audio;
  job.movieTitle = ChooseMovieTitle(spec.title, job.source->title(), spec.inputPath);

  ClaimedOutput claimed;
  if (!ClaimOutputFile(spec.outputPath, claimed, end.failure)) return end;
  job.outputPath = claimed.path;
  job.outputFile = std::move(claimed.file);

  ProgressMeter meter(spec.video.passMode == PassMode::TwoPasses ? 2 : 1, spec.inputPath);
  job.onPlanned = [&](Rational frameRate) {
    const ProbeReport probe = MakeProbeReport(job, frameRate);
    meter.setFramesPerPercent(static_cast<double>(probe.durationHns) / 1e7 * frameRate.value() /
                              100);
    if (callbacks.onProbed) callbacks.onProbed(probe);
  };
  job.onProgress = [&](int percent, int passesLeft) {
    if (callbacks.onProgress) {
      callbacks.onProgress(meter.report(percent, passesLeft, ProgressMeter::Clock::now()));
    }
  };
  end.worker = RunConversionWorker(job);
  return end;
}

// What the job's thread and its handle share; the handle may go first.
struct JobState {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

JobEnd FailedOnException() {
  JobEnd end;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    end.failure = {FailureCode::OutOfMemory, "out of memory", "std::bad_alloc in the job"};
  } catch (const std::exception& e) {
    end.failure = {FailureCode::Internal, "an unexpected error stopped the conversion",
                   std::string("the job: ") + e.what()};
  } catch (...) {
    end.failure = {FailureCode::Internal, "an unexpected error stopped the conversion",
                   "the job: an exception of unknown type"};
  }
  return end;
}

void RunJob(std::stop_token stop, const JobSpec& spec, const JobCallbacks& callbacks,
            ComponentFactory& components, JobState& state) {
  ConversionJob job;
  job.components = &components;
  job.stop = stop;
  job.sourceOptions = spec.source;
  JobEnd end;
  try {
    end = RunJobSteps(job, spec, callbacks);
  } catch (...) {
    end = FailedOnException();
  }
  // A file claimed but never handed to the worker (an error between) is not left empty.
  if (job.outputFile) {
    job.outputFile.reset();
    unlink(job.outputPath.c_str());
  }
  CloseJobSource(job);
  const JobResult result = MakeJobResult(job, end);
  if (callbacks.onFinished) callbacks.onFinished(result);
  std::lock_guard lock(state.mutex);
  state.finished = true;
  state.done.notify_all();
}

class ThreadJob final : public Job {
 public:
  ThreadJob(std::shared_ptr<JobState> state, std::jthread thread, std::stop_token outer)
      : state_(std::move(state)),
        thread_(std::move(thread)),
        // A stop of the run this job belongs to is a stop of the job.
        outerStop_(std::move(outer),
                   [source = thread_.get_stop_source()]() mutable { source.request_stop(); }) {}

  ~ThreadJob() override {
    thread_.request_stop();
    // A job ended from its own callback cannot wait for itself; its thread ends alone.
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  }

  void cancel() override { thread_.request_stop(); }

  void wait() override {
    std::unique_lock lock(state_->mutex);
    state_->done.wait(lock, [this] { return state_->finished; });
  }

 private:
  using StopRelay = std::stop_callback<std::function<void()>>;

  std::shared_ptr<JobState> state_;
  std::jthread thread_;
  StopRelay outerStop_;
};

}  // namespace

std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, ComponentFactory& components,
                              std::stop_token stop) {
  auto state = std::make_shared<JobState>();
  std::jthread thread;
  try {
    thread = std::jthread([state, spec = std::move(spec), callbacks = std::move(callbacks),
                           &components](std::stop_token jobStop) {
      RunJob(jobStop, spec, callbacks, components, *state);
    });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return std::make_unique<ThreadJob>(std::move(state), std::move(thread), std::move(stop));
}

std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, std::stop_token stop) {
  return StartJob(std::move(spec), std::move(callbacks), RealComponentFactory(), std::move(stop));
}

}  // namespace qm
