// How the command line shows its files' progress: a bar on a terminal, plain lines
// otherwise; one line for all the files converting at the same time.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "engine/engine.h"

namespace qm {

class CliProgress {
 public:
  CliProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // The latest report of file `index`. Any thread.
  void show(int index, const ProgressReport& report);
  // File `index` has ended: it leaves the line.
  void remove(int index);
  // Prints whole lines (the bar's line is ended first; it comes back with the next report).
  void print(const std::string& lines);

  static std::string formatBar(const ProgressReport& report, int barWidth);
  // The files converting now as one report: the mean percent, the frames of all per
  // second, the time until the last of them ends.
  static ProgressReport combine(const std::map<int, ProgressReport>& reports);

 private:
  void clearBar();

  std::FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  std::map<int, ProgressReport> running_;
  int lastPercent_ = -1;
  int lastPass_ = 0;
  bool barShown_ = false;
};

}  // namespace qm
