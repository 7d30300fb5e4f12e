#include "engine/progress_meter.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(ProgressMeterTest, RateAndTimeLeftFollowThePassUnderWay) {
  ProgressMeter meter(2, "in.avi");
  meter.setFramesPerPercent(30);  // 3000 frames in a pass
  const auto start = ProgressMeter::Clock::now();
  struct Step {
    std::chrono::milliseconds at;
    int percent;
    int passesLeft;
    int pass;
    double fps;           // 0 = not known yet
    int64_t timeLeftHns;  // -1 = not known yet
  } steps[] = {
      {0ms, 0, 2, 1, 0, -1},
      {400ms, 5, 2, 1, 0, -1},  // too early to tell
      {10s, 25, 2, 1, 75, (30 + 40) * 10'000'000LL},
      {20s, 0, 1, 2, 0, -1},  // the second pass starts its own clock
      {30s, 50, 1, 2, 150, 10 * 10'000'000LL},
  };
  for (const Step& s : steps) {
    const ProgressReport r = meter.report(s.percent, s.passesLeft, start + s.at);
    EXPECT_EQ(r.percent, s.percent);
    EXPECT_EQ(r.pass, s.pass);
    EXPECT_EQ(r.passes, 2);
    EXPECT_EQ(r.currentFile, "in.avi");
    EXPECT_DOUBLE_EQ(r.framesPerSecond, s.fps) << s.at.count();
    EXPECT_EQ(r.timeLeftHns, s.timeLeftHns) << s.at.count();
  }
}

}  // namespace
}  // namespace qm
