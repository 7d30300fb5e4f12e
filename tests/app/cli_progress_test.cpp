/*
 * Checks CliProgress in two ways: formatBar's text for one report at a given bar width, and which
 * reports show() writes as plain lines when its output goes to a stream gathered in memory.
 */
#include "app/cli_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qm {
namespace {

ProgressReport Report(int percent, int pass, int passes, double fps, double leftSeconds) {
  ProgressReport r;
  r.percent = percent;
  r.pass = pass;
  r.passes = passes;
  r.framesPerSecond = fps;
  // A negative time left becomes -1. Otherwise seconds become 100-ns units, so 75 s is
  // 750,000,000.
  r.timeLeftHns = leftSeconds < 0 ? -1 : static_cast<int64_t>(leftSeconds * 1e7);
  return r;
}

TEST(CliProgressTest, TheBarShowsPassRateAndTimeLeft) {
  EXPECT_EQ(CliProgress::formatBar(Report(42, 2, 2, 120, 75), 10),
            "[####------]  42%  pass 2/2  120 fps  1:15 left");
  EXPECT_EQ(CliProgress::formatBar(Report(0, 1, 1, 0, -1), 10), "[----------]   0%  pass 1/1");
}

// Without a terminal, one line per tenth, per pass and per count of files.
TEST(CliProgressTest, PlainLinesForEveryTenthOfTheRun) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    CliProgress progress(out, false);
    RunProgress run;
    run.filesRunning = 2;
    // Percents 3 and 9 fall in the same tenth as 0 and print nothing, while 10 and 55 each start a
    // new tenth.
    for (int percent : {0, 3, 9, 10, 55}) {
      run.running = Report(percent, 1, 1, 0, -1);
      progress.show(run);
    }
  }
  std::fclose(out);
  const std::string lines(text, size);
  std::free(text);
  EXPECT_EQ(lines,
            "[--------------------]   0%  pass 1/1  (2 files)\n"
            "[##------------------]  10%  pass 1/1  (2 files)\n"
            "[###########---------]  55%  pass 1/1  (2 files)\n");
}

}  // namespace
}  // namespace qm
