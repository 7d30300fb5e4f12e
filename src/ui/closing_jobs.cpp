/*
 * Cancels each job at once on adopt; waitAll waits on each job, then drops them all.
 */
#include "ui/closing_jobs.h"

namespace qm {

void ClosingJobs::adopt(std::unique_ptr<Job> job) {
  if (job == nullptr) return;
  job->cancel();
  jobs_.push_back(std::move(job));
}

void ClosingJobs::waitAll() {
  for (const std::unique_ptr<Job>& job : jobs_) job->wait();
  jobs_.clear();
}

}  // namespace qm
