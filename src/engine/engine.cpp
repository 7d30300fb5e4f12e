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
  std::string reason;               // why it could not start, when it did not
  std::string detail;
};

// The one place a job's result is made. A stop ends the source's streams and waits early:
// whatever failed after it was asked for is a cancel, not a failure.
JobResult MakeJobResult(const ConversionJob& job, const JobEnd& end) {
  JobResult result;
  if (end.worker) {
    result.outcome = end.worker->outcome;
    result.reason = end.worker->reason;
    if (end.worker->movieKept && result.outcome != Outcome::Failed) {
      result.outputPath = job.outputPath;
    }
  } else {
    result.outcome = Outcome::Failed;
    result.reason = end.reason;
  }
  if (result.outcome == Outcome::Failed && job.stop.stop_requested()) {
    result.outcome = Outcome::Canceled;
  }
  if (result.outcome == Outcome::Failed) {
    if (result.reason.empty()) result.reason = "the file could not be converted";
    result.detail = end.detail;
  } else {
    result.reason.clear();
  }
  return result;
}

ProbeReport MakeProbeReport(const ConversionJob& job, double framesPerSecond) {
  ProbeReport probe;
  probe.outputPath = job.outputPath;
  probe.title = job.movieTitle;
  probe.durationSeconds = job.source ? static_cast<double>(job.source->durationHns()) / 1e7 : 0;
  probe.framesPerSecond = framesPerSecond;
  // What the file could not give as asked, then what was changed so that the PSP plays it.
  probe.note = job.sourceNote;
  if (!job.note.empty()) probe.note += (probe.note.empty() ? "" : "; ") + job.note;
  return probe;
}

JobEnd RunJobSteps(ConversionJob& job, const JobSpec& spec, const JobCallbacks& callbacks) {
  JobEnd end;
  if (!OpenJobSource(job, spec.inputPath)) {
    end.reason = job.failureReason;
    return end;
  }
  if (job.stop.stop_requested()) return end;  // nothing claimed, nothing to keep
  job.codec = spec.codec;
  job.video = spec.video;
  job.audio = spec.audio;
  job.movieTitle = ChooseMovieTitle(spec.title, job.source->title(), spec.inputPath);

  ClaimedOutput claimed;
  if (!ClaimOutputFile(spec.outputPath, claimed, end.reason)) return end;
  job.outputPath = claimed.path;
  job.outputFile = std::move(claimed.file);

  ProgressMeter meter(spec.video.passMode == PassMode::TwoPasses ? 2 : 1, spec.inputPath);
  job.onPlanned = [&](double framesPerSecond) {
    const ProbeReport probe = MakeProbeReport(job, framesPerSecond);
    meter.setFramesPerPercent(probe.durationSeconds * framesPerSecond / 100);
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

void RunJob(std::stop_token stop, const JobSpec& spec, const JobCallbacks& callbacks,
            ComponentFactory& components, JobState& state) {
  ConversionJob job;
  job.components = &components;
  job.stop = stop;
  job.sourceOptions = spec.source;
  JobEnd end;
  try {
    end = RunJobSteps(job, spec, callbacks);
  } catch (const std::bad_alloc&) {
    end = JobEnd{};
    end.reason = "out of memory";
  } catch (const std::exception& e) {
    end = JobEnd{};
    end.reason = "an unexpected error stopped the conversion";
    end.detail = e.what();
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
  ThreadJob(JobSpec spec, JobCallbacks callbacks, ComponentFactory& components)
      : state_(std::make_shared<JobState>()) {
    // Kept aside: the thread's routine takes the callbacks before the thread exists.
    const std::function<void(const JobResult&)> onFinished = callbacks.onFinished;
    try {
      thread_ = std::jthread([state = state_, spec = std::move(spec),
                              callbacks = std::move(callbacks), &components](std::stop_token stop) {
        RunJob(stop, spec, callbacks, components, *state);
      });
    } catch (const std::system_error& e) {
      // The one case reported on the caller's thread: there is no other.
      JobResult result;
      result.reason = "the conversion thread could not be started";
      result.detail = e.what();
      if (onFinished) onFinished(result);
      state_->finished = true;
    }
  }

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
  std::shared_ptr<JobState> state_;
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks, ComponentFactory& components) {
  return std::make_unique<ThreadJob>(std::move(spec), std::move(callbacks), components);
}

std::unique_ptr<Job> StartJob(JobSpec spec, JobCallbacks callbacks) {
  return StartJob(std::move(spec), std::move(callbacks), RealComponentFactory());
}

}  // namespace qm
