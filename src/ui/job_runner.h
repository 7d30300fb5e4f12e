// How the window starts a conversion job: the engine's StartJob stands behind the real
// runner; tests put scripted jobs in its place.
#pragma once

#include <memory>

#include "engine/engine.h"

namespace qm {

class JobRunner {
 public:
  virtual ~JobRunner() = default;
  // As StartJob: returns at once with the running job (never nullptr); the input is opened
  // and every callback runs on the job's own thread.
  virtual std::unique_ptr<Job> start(JobSpec spec, JobCallbacks callbacks) = 0;
};

// The runner over the conversion engine.
std::unique_ptr<JobRunner> MakeEngineJobRunner();

}  // namespace qm
