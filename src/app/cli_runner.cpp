/*
 * Runs engine jobs and gathers their outcomes into FileRun records. ConvertFile starts one job and
 * blocks in its wait. ConvertFiles keeps up to `parallel` jobs going, starting files in index
 * order. Each job's onFinished copies its result into that file's run and queues the index under
 * the shared mutex. The calling thread takes the queued indexes one at a time, waits for and frees
 * the job, reports the file, and then starts the next.
 */
#include "app/cli_runner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace qm {

FileRun ConvertFile(JobSpec spec, const std::function<void(const ProgressReport&)>& onProgress,
                    std::stop_token stop) {
  FileRun run;
  JobCallbacks callbacks;
  callbacks.onProbed = [&run](const ProbeReport& probe) {
    run.probe = probe;
    run.probed = true;
  };
  callbacks.onProgress = onProgress;
  // The cast assigns only the JobResult part, so the probe that onProbed stored earlier is kept.
  callbacks.onFinished = [&run](const JobResult& result) { static_cast<JobResult&>(run) = result; };
  std::unique_ptr<Job> job = StartJob(std::move(spec), std::move(callbacks));
  if (!job) {
    run.failure = FailureCode::Internal;
    run.reason = "the conversion thread could not be started";
    run.detail = "std::jthread failed";
    return run;
  }
  {
    // The callback exists only during the wait, so it never reaches a destroyed job; a stop
    // already asked runs it at once.
    std::stop_callback cancel(stop, [&job] { job->cancel(); });
    job->wait();
  }
  return run;
}

namespace {

// What the job threads hand back to the thread that runs the batch.
struct BatchState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<int> ended;     // indexes of files whose job has reported its end
  std::mutex progressMutex;  // one progress report at a time
};

}  // namespace

void ConvertFiles(const std::vector<JobSpec>& specs, int parallel, const BatchCallbacks& callbacks,
                  std::stop_token stop) {
  const int total = static_cast<int>(specs.size());
  // For example, parallel 8 with 3 files gives 3, and parallel 0 gives 1; an empty list still
  // gives 1, and the loop below then does nothing.
  parallel = std::clamp(parallel, 1, std::max(total, 1));
  BatchState state;
  std::vector<FileRun> runs(specs.size());
  std::vector<std::unique_ptr<Job>> jobs(specs.size());
  int next = 0;
  int running = 0;
  // The lambdas hold references into runs and jobs, which stay valid because neither vector is
  // resized after this point.
  auto start = [&](int index) {
    FileRun& run = runs[static_cast<size_t>(index)];
    JobCallbacks job;
    job.onProbed = [&run](const ProbeReport& probe) {
      run.probe = probe;
      run.probed = true;
    };
    job.onProgress = [&state, &callbacks, index](const ProgressReport& report) {
      if (!callbacks.onProgress) return;
      std::lock_guard lock(state.progressMutex);
      callbacks.onProgress(index, report);
    };
    job.onFinished = [&state, &run, index](const JobResult& result) {
      static_cast<JobResult&>(run) = result;
      std::lock_guard lock(state.mutex);
      state.ended.push_back(index);
      state.changed.notify_all();
    };
    if (callbacks.onStart) callbacks.onStart(index);
    jobs[static_cast<size_t>(index)] = StartJob(specs[static_cast<size_t>(index)], std::move(job));
    // A failed start still counts as running and is queued as ended, so the loop retires it like
    // any finished job; the wait's predicate sees the queued index without a notify.
    ++running;
    if (!jobs[static_cast<size_t>(index)]) {
      run.failure = FailureCode::Internal;
      run.reason = "the conversion thread could not be started";
      run.detail = "std::jthread failed";
      std::lock_guard lock(state.mutex);
      state.ended.push_back(index);
    }
  };
  // Wakes the wait below when a stop is asked, so that the running jobs are canceled at once.
  std::stop_callback wake(stop, [&state] {
    std::lock_guard lock(state.mutex);
    state.changed.notify_all();
  });
  bool canceled = false;
  while (running > 0 || (next < total && !stop.stop_requested())) {
    while (running < parallel && next < total && !stop.stop_requested()) start(next++);
    if (running == 0) break;
    int index = -1;
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait(
          lock, [&] { return !state.ended.empty() || (stop.stop_requested() && !canceled); });
      if (!state.ended.empty()) {
        index = state.ended.front();
        state.ended.pop_front();
      }
    }
    if (stop.stop_requested() && !canceled) {
      canceled = true;
      // Retired jobs were reset and unstarted slots were never filled, so only unfinished jobs get
      // the cancel.
      for (auto& job : jobs) {
        if (job) job->cancel();
      }
    }
    if (index < 0) continue;
    // A null job here is a failed start, which has nothing to wait for.
    if (jobs[static_cast<size_t>(index)]) jobs[static_cast<size_t>(index)]->wait();
    jobs[static_cast<size_t>(index)].reset();
    --running;
    if (callbacks.onFinished) callbacks.onFinished(index, runs[static_cast<size_t>(index)]);
  }
}

}  // namespace qm
