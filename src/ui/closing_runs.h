// Runs the window let go when it closed: stopped, and finishing their partial movies on
// their own threads. The window returns from closing at once; the program waits here
// before it exits, so that no movie is left half written.
#pragma once

#include <memory>
#include <vector>

#include "engine/engine.h"

namespace qm {

class ClosingRuns {
 public:
  ClosingRuns() = default;
  ClosingRuns(const ClosingRuns&) = delete;
  ClosingRuns& operator=(const ClosingRuns&) = delete;
  ~ClosingRuns() { waitAll(); }

  // Stops the run and keeps it until waitAll.
  void adopt(std::unique_ptr<Run> run);
  // Blocks until every adopted run has ended. Not on a thread that must stay responsive.
  void waitAll();
  bool empty() const { return runs_.empty(); }

 private:
  std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace qm
