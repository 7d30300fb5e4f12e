// How the command line shows a file's progress: a bar on a terminal, plain lines otherwise.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "app/cli_runner.h"

namespace qm {

class CliProgress {
 public:
  CliProgress(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  // Called on the worker thread.
  void show(const ProgressReport& report);
  // Ends the bar's line before the file's result is printed.
  void finish();

  static std::string FormatBar(const ProgressReport& report, int barWidth);

 private:
  std::FILE* out_;
  bool terminal_;
  std::mutex mutex_;
  int lastPercent_ = -1;
  int lastPass_ = 0;
  bool barShown_ = false;
};

}  // namespace qm
