// The stop signals' watch in a process of its own (a death test's child): a burst is one
// stop; a deliberate signal later ends the process at once.
#include "app/cli_stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace qm {
namespace {

// Waits, within generous bounds, until `stop` is asked.
bool StopArrives(const std::stop_source& stop) {
  for (int i = 0; i < 2000 && !stop.stop_requested(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return stop.stop_requested();
}

void BurstThenDeliberateSignal(int signal) {
  std::stop_source stop;
  StopSignalWatch watch(stop);
  kill(getpid(), signal);
  kill(getpid(), signal);
  if (!StopArrives(stop) || watch.firstSignal() != signal) _exit(3);
  // The burst's second arrival has been read or is on its way: the process lives on.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::fprintf(stderr, "the burst was one stop\n");
  // Past the burst: this one is meant.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSignalBurstMs + 100));
  kill(getpid(), signal);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  _exit(4);
}

TEST(StopSignalWatchDeathTest, ABurstIsOneStopALaterSignalEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(BurstThenDeliberateSignal(signal), ::testing::KilledBySignal(signal),
                "the burst was one stop");
  }
}

TEST(StopSignalWatchTest, EndsCleanlyWhenNoSignalCame) {
  std::stop_source stop;
  {
    StopSignalWatch watch(stop);
    EXPECT_EQ(watch.firstSignal(), 0);
  }
  EXPECT_FALSE(stop.stop_requested());
  // The default action is back: ignoring SIGINT again would hide it from a later program.
  struct sigaction action {};
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace qm
