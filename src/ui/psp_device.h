// What the window needs from the PSP transfer: the candidate volumes and the copy.
// Free of Qt; SystemPspDevice implements it over the mounted volumes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/psp_copy.h"

namespace qm {

struct PspVolume {
  std::string mountPath;    // identifies the volume; stored as the settings' pspDriver
  std::string displayName;  // what the list shows
};

// Watches the volumes while it exists; destroying it stops the watch.
class VolumeWatch {
 public:
  virtual ~VolumeWatch() = default;
};

class PspDevice {
 public:
  virtual ~PspDevice() = default;
  // Calls `changed` on a thread of its own whenever volumes come or go, until the handle
  // is destroyed; nullptr when changes cannot be watched.
  virtual std::unique_ptr<VolumeWatch> watchVolumes(std::function<void()> /*changed*/) {
    return nullptr;
  }
  // Volumes the user may pick, in a stable order.
  virtual std::vector<PspVolume> listVolumes() = 0;
  // Copies the movies and their thumbnails onto the volume in the PSP's layout. Runs on the
  // copy's own thread (PspCopyRunner), never on the window's, so it must not touch widgets;
  // progress gets the status text ("Copying clip.mp4... 42%") and the percentage on that
  // thread. The copy stops soon after `cancel` is set, also when it is set before the copy
  // has begun. Returns one line saying how the copy ended, for the status line.
  virtual std::string copyToPsp(const std::string& mountPath,
                                const std::vector<CompletedMovie>& movies,
                                std::atomic<bool>& cancel,
                                const CopyProgressCallback& progress) = 0;
};

}  // namespace qm
