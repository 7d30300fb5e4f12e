// Jobs the window let go when it closed: canceled, and finishing their partial movies on
// their own threads. The window returns from closing at once; the program waits here
// before it exits, so that no movie is left half written.
#pragma once

#include <memory>
#include <vector>

#include "engine/engine.h"

namespace qm {

class ClosingJobs {
 public:
  ClosingJobs() = default;
  ClosingJobs(const ClosingJobs&) = delete;
  ClosingJobs& operator=(const ClosingJobs&) = delete;
  ~ClosingJobs() { waitAll(); }

  // Cancels the job and keeps it until waitAll.
  void adopt(std::unique_ptr<Job> job);
  // Blocks until every adopted job has ended. Not on a thread that must stay responsive.
  void waitAll();
  bool empty() const { return jobs_.empty(); }

 private:
  std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace qm
