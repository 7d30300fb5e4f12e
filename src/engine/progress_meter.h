// Turns the worker's percent of a pass into what a person is shown: the pass, the frames
// made per second and the time left.
#pragma once

#include <chrono>
#include <string>

#include "engine/engine.h"

namespace qm {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressMeter(int passes, std::string currentFile);

  // The movie's frames behind one percent of a pass; 0 while unknown.
  void setFramesPerPercent(double frames) { framesPerPercent_ = frames; }

  // percent 0..99 of the pass; passesLeft counts the current pass too.
  ProgressReport report(int percent, int passesLeft, Clock::time_point now);

 private:
  int passes_;
  std::string currentFile_;
  double framesPerPercent_ = 0;
  int lastPass_ = 0;
  Clock::time_point passStart_;
};

}  // namespace qm
