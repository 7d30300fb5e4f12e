// What the window needs from the PSP transfer: the candidate volumes and the copy.
// Free of Qt; SystemPspDevice implements it over the mounted volumes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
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
  // thread. The copy stops soon after a stop of `stop` is asked, also one asked before the
  // copy has begun. Returns how the copy ended: its summary line is for the status line.
  virtual CopyResult copyToPsp(const std::string& mountPath,
                               const std::vector<CompletedMovie>& movies, std::stop_token stop,
                               const CopyProgressCallback& progress) = 0;
};

}  // namespace qm
