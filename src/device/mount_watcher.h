// Live updates of the volume list while the PSP choice is offered.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/volume_list.h"

namespace qm {

// What changed in the volume list since the previous report; both lists in mount order.
struct VolumeChange {
  std::vector<Volume> arrived;
  std::vector<Volume> removed;
};

// Waits on the kernel's change event of the mount table (poll() on mountinfo reports
// POLLPRI/POLLERR when a mount is added or removed), lists the volumes again and reports
// the difference. It sleeps in poll() between changes; nothing is polled on a timer.
class MountWatcher {
 public:
  // Called on the watcher's own thread, once per change that altered the list, never
  // after stop() has returned. A window must hand the change over to its own thread.
  using ChangeCallback = std::function<void(const VolumeChange&)>;
  using Lister = std::function<std::vector<Volume>()>;

  // `lister` gives the current candidates; `mountInfoPath` is the file whose change event
  // is watched. Both are replaceable for tests.
  explicit MountWatcher(ChangeCallback onChange, Lister lister = ListMountedVolumes,
                        std::string mountInfoPath = "/proc/self/mountinfo");
  ~MountWatcher();
  MountWatcher(const MountWatcher&) = delete;
  MountWatcher& operator=(const MountWatcher&) = delete;

  // Takes the first list (see InitialVolumes) and starts the thread. False with a reason
  // when the mount table or the wake-up channel cannot be opened, or when already started.
  bool start(std::string* error = nullptr);
  // Wakes the thread and joins it; returns at once when not running. Safe to call twice,
  // but not from inside the callback (the thread cannot join itself).
  void stop();

  // The list taken by Start(); later changes are reported relative to it, so a dialog
  // that fills itself from this list and then applies every change stays exact.
  const std::vector<Volume>& initialVolumes() const { return initial_; }

 private:
  void run();

  ChangeCallback onChange_;
  Lister lister_;
  std::string mountInfoPath_;
  std::vector<Volume> initial_;
  int mountInfoFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

// The difference between two lists, matched by mount path. A volume whose device or display
// name changed between the lists (remounted, relabelled) counts as removed and arrived again.
VolumeChange DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after);

}  // namespace qm
