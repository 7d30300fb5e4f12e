// How the command line shows its run's progress: a bar on a terminal, plain lines
// otherwise; one line for all the files converting at the same time.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "engine/engine.h"

namespace qm {

class CliProgress {
 public:
  CliProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // The run's latest progress: its running files as one line. Any thread.
  void show(const RunProgress& progress);
  // Prints whole lines (the bar's line is ended first; it comes back with the next report).
  void print(const std::string& lines);

  static std::string formatBar(const ProgressReport& report, int barWidth);

 private:
  void clearBar();

  std::FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  int lastPercent_ = -1;
  int lastPass_ = 0;
  bool barShown_ = false;
};

}  // namespace qm
