/*
 * Asks each run to stop at once on adopt; waitAll waits on each run, then drops them all.
 */
#include "ui/closing_runs.h"

namespace qm {

void ClosingRuns::adopt(std::unique_ptr<Run> run) {
  if (run == nullptr) return;
  run->requestStop();
  runs_.push_back(std::move(run));
}

void ClosingRuns::waitAll() {
  for (const std::unique_ptr<Run>& run : runs_) run->wait();
  runs_.clear();
}

}  // namespace qm
