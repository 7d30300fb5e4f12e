// Runs the command line's conversions through the engine: one file on the caller's behalf,
// or a whole run with several files converting at once.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace qm {

// One file of a run: how its job ended, and what it found before (when it got that far).
struct FileRun : JobResult {
  bool probed = false;
  ProbeReport probe;
};

// Converts one file and waits for it. A stop asked of `stop` cancels it the way the
// window's Cancel does: the partial movie is finished and kept. onProgress runs on the
// job's thread.
FileRun ConvertFile(JobSpec spec,
                    const std::function<void(const ProgressReport&)>& onProgress = nullptr,
                    std::stop_token stop = {});

struct BatchCallbacks {
  // The file's job starts (index into the inputs). On the calling thread.
  std::function<void(int index)> onStart;
  // Every progress report of the running files, the file's index first. On job threads,
  // one at a time.
  std::function<void(int index, const ProgressReport& report)> onProgress;
  // A file ended. On the calling thread, one at a time, as the files end.
  std::function<void(int index, const FileRun& run)> onFinished;
};

// Converts the specs' files with up to `parallel` jobs at a time, starting them in order.
// Once `stop` is asked, the running jobs are canceled and no further file starts.
void ConvertFiles(const std::vector<JobSpec>& specs, int parallel, const BatchCallbacks& callbacks,
                  std::stop_token stop);

}  // namespace qm
