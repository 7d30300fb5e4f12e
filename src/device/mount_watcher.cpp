#include "device/mount_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

namespace qm {

namespace {

bool SameVolume(const Volume& a, const Volume& b) {
  return a.mountPath == b.mountPath && a.device == b.device && a.displayName == b.displayName;
}

bool Contains(const std::vector<Volume>& list, const Volume& volume) {
  for (const Volume& v : list) {
    if (SameVolume(v, volume)) return true;
  }
  return false;
}

}  // namespace

VolumeChange DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after) {
  VolumeChange change;
  for (const Volume& v : before) {
    if (!Contains(after, v)) change.removed.push_back(v);
  }
  for (const Volume& v : after) {
    if (!Contains(before, v)) change.arrived.push_back(v);
  }
  return change;
}

MountWatcher::MountWatcher(ChangeCallback onChange, Lister lister, std::string mountInfoPath)
    : onChange_(std::move(onChange)),
      lister_(std::move(lister)),
      mountInfoPath_(std::move(mountInfoPath)) {}

MountWatcher::~MountWatcher() {
  stop();
}

bool MountWatcher::start(std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    if (mountInfoFd_ >= 0) close(mountInfoFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    mountInfoFd_ = wakeFd_ = -1;
    return false;
  };
  if (thread_.joinable()) {
    if (error) *error = "the mount watcher is already running";
    return false;
  }
  // Opened before the first list is taken: a change in between is then still signalled.
  mountInfoFd_ = open(mountInfoPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (mountInfoFd_ < 0) return fail("cannot open " + mountInfoPath_);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return fail("cannot create the mount watcher's wake-up channel");
  initial_ = lister_();
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return fail("cannot start the mount watcher thread");
  }
  return true;
}

void MountWatcher::stop() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    // An eventfd write of 8 bytes only fails when the counter would overflow, which
    // would still leave it readable and so wake the thread.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  if (mountInfoFd_ >= 0) close(mountInfoFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
  mountInfoFd_ = wakeFd_ = -1;
}

void MountWatcher::run() {
  std::vector<Volume> current = initial_;
  for (;;) {
    pollfd fds[2] = {{mountInfoFd_, POLLPRI | POLLERR, 0}, {wakeFd_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLNVAL) return;
    if (fds[0].revents & (POLLPRI | POLLERR)) {
      // The kernel re-arms the event with this poll, so a change that lands while the
      // list is taken wakes the next poll rather than being lost.
      std::vector<Volume> next = lister_();
      VolumeChange change = DiffVolumes(current, next);
      current = std::move(next);
      if ((!change.arrived.empty() || !change.removed.empty()) && onChange_) onChange_(change);
    }
  }
}

}  // namespace qm
