/*
 * Puts the engine's StartJob behind the JobRunner interface, so the window starts real jobs
 * through the call that tests replace.
 */
#include "ui/job_runner.h"

namespace qm {
namespace {

class EngineJobRunner : public JobRunner {
 public:
  std::unique_ptr<Job> start(JobSpec spec, JobCallbacks callbacks) override {
    return StartJob(std::move(spec), std::move(callbacks));
  }
};

}  // namespace

std::unique_ptr<JobRunner> MakeEngineJobRunner() {
  return std::make_unique<EngineJobRunner>();
}

}  // namespace qm
