// Ctrl-C, a service manager's or `timeout`'s SIGTERM and a closed terminal's SIGHUP stop the
// command line's run the way the window's Cancel does: the running files finish their
// partial movies and each file's outcome is printed.
//
// Signals that come together are one stop: `timeout` sends SIGTERM to the program and then
// to its whole process group, a terminal sends SIGINT to every process of the group. Only a
// signal that comes later than kSignalBurstMs after the first - a deliberate second Ctrl-C
// once the stop has begun - ends the program at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <stop_token>
#include <thread>

namespace qm {

inline constexpr int64_t kSignalBurstMs = 500;

class StopSignalWatch {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP for as long as the watch lives; the first asks a
  // stop of `stop`. The handler only writes to a pipe; the watch's thread, blocked reading
  // it, does the rest.
  explicit StopSignalWatch(std::stop_source stop);
  // Puts the default actions back and ends the watch's thread.
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  // The signal that asked the stop; 0 while none came.
  int firstSignal() const { return firstSignal_.load(); }

 private:
  void watch(std::stop_token done);

  std::stop_source stop_;
  std::atomic<int> firstSignal_{0};
  std::jthread thread_;
};

}  // namespace qm
