#include "app/cli_progress.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

ProgressReport Report(int percent, int pass, int passes, double fps, double leftSeconds) {
  ProgressReport r;
  r.percent = percent;
  r.pass = pass;
  r.passes = passes;
  r.framesPerSecond = fps;
  r.timeLeftHns = leftSeconds < 0 ? -1 : static_cast<int64_t>(leftSeconds * 1e7);
  return r;
}

TEST(CliProgressTest, OneFileShowsItsOwnReport) {
  const ProgressReport r = Report(42, 2, 2, 120, 75);
  EXPECT_EQ(CliProgress::formatBar(CliProgress::combine({{3, r}}), 10),
            "[####------]  42%  pass 2/2  120 fps  1:15 left");
}

TEST(CliProgressTest, SeveralFilesShareOneLine) {
  const ProgressReport combined =
      CliProgress::combine({{0, Report(80, 1, 1, 100, 10)}, {1, Report(20, 1, 2, 60, 200)}});
  EXPECT_EQ(combined.percent, 50);
  EXPECT_EQ(combined.pass, 1);
  EXPECT_EQ(combined.passes, 2);
  EXPECT_DOUBLE_EQ(combined.framesPerSecond, 160);
  EXPECT_EQ(combined.timeLeftHns, 2'000'000'000);  // until the last one ends
  // While one file's time left is unknown, so is the run's.
  EXPECT_EQ(CliProgress::combine({{0, Report(80, 1, 1, 100, 10)}, {1, Report(1, 1, 1, 0, -1)}})
                .timeLeftHns,
            -1);
}

}  // namespace
}  // namespace qm
