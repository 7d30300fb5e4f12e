#include "app/cli_stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace qm {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One arrival, as the handler writes it: small enough for one atomic pipe write.
struct Arrival {
  int signal = 0;  // 0: the watch is ending
  int64_t monotonicNs = 0;
};

// The pipe the handler writes into; the read end belongs to the watch's thread.
int g_signalPipe[2] = {-1, -1};

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Only async-signal-safe calls here (clock_gettime and write are): the time is taken on
// arrival, so that a watch thread slow to read still sees which signals came together.
extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  const Arrival arrival{signal, MonotonicNs()};
  if (g_signalPipe[1] >= 0) {
    const ssize_t written = write(g_signalPipe[1], &arrival, sizeof arrival);
    (void)written;  // a full pipe already holds arrivals enough to act on
  }
  errno = savedErrno;
}

void SetAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Not SA_RESETHAND: a second arrival of a burst must not kill the program half-way
  // through finishing its movies.
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignalWatch::StopSignalWatch(std::stop_source stop) : stop_(std::move(stop)) {
  if (pipe2(g_signalPipe, O_CLOEXEC) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  thread_ = std::jthread([this](std::stop_token done) { watch(done); });
  SetAction(OnStopSignal);
}

StopSignalWatch::~StopSignalWatch() {
  if (g_signalPipe[0] < 0) return;
  SetAction(SIG_DFL);
  // Wakes the blocked read; the thread ends at this arrival.
  const Arrival last{};
  const ssize_t written = write(g_signalPipe[1], &last, sizeof last);
  (void)written;
  thread_.request_stop();
  thread_.join();
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

void StopSignalWatch::watch(std::stop_token done) {
  int64_t firstNs = 0;
  Arrival arrival;
  while (!done.stop_requested()) {
    const ssize_t got = read(g_signalPipe[0], &arrival, sizeof arrival);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof arrival) || arrival.signal == 0) return;
    if (firstSignal_.load() == 0) {
      firstNs = arrival.monotonicNs;
      firstSignal_.store(arrival.signal);
      stop_.request_stop();
    } else if (arrival.monotonicNs - firstNs > kSignalBurstMs * 1'000'000) {
      // A deliberate second signal: the program ends now, as the signal ends a program.
      std::signal(arrival.signal, SIG_DFL);
      std::raise(arrival.signal);
    }
  }
}

}  // namespace qm
