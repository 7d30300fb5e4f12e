/*
 * Converts a pass's percent into a report with the pass number, frames per second and time left.
 * Each pass is timed from the first report that carries its number.
 */
#include "engine/progress_meter.h"

#include <algorithm>
#include <cmath>

namespace qm {

ProgressMeter::ProgressMeter(int passes, std::string currentFile)
    : passes_(std::max(passes, 1)), currentFile_(std::move(currentFile)) {}

ProgressReport ProgressMeter::report(int percent, int passesLeft, Clock::time_point now) {
  ProgressReport r;
  r.percent = std::clamp(percent, 0, 99);
  r.passes = passes_;
  // passesLeft includes the current pass, so with 2 passes, 2 left means pass 1 and 1 left means
  // pass 2.
  r.pass = std::clamp(passes_ - passesLeft + 1, 1, passes_);
  r.currentFile = currentFile_;
  if (r.pass != lastPass_) {
    lastPass_ = r.pass;
    passStart_ = now;
  }
  const double elapsed = std::chrono::duration<double>(now - passStart_).count();
  // Half a second in, the rate says more about the machine than about the start-up.
  if (elapsed > 0.5 && r.percent > 0) {
    r.framesPerSecond = framesPerPercent_ * r.percent / elapsed;
    const double passLeft = elapsed * (100 - r.percent) / r.percent;
    // Each later pass is assumed to take as long as this one will in full: at 25% after 10 s of
    // pass 1 of 2, passLeft is 30 s and laterPasses 40 s, so 70 s remain.
    const double laterPasses = (passes_ - r.pass) * elapsed * 100 / r.percent;
    r.timeLeftHns = std::llround((passLeft + laterPasses) * 1e7);
  }
  return r;
}

}  // namespace qm
