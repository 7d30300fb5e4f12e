#include "ui/system_psp_device.h"

#include <atomic>

#include "device/volume_list.h"

namespace qm {

std::vector<PspVolume> SystemPspDevice::ListVolumes() {
  std::vector<PspVolume> volumes;
  for (const Volume& v : ListMountedVolumes()) volumes.push_back({v.mountPath, v.displayName});
  return volumes;
}

std::string SystemPspDevice::CopyToPsp(
    const std::string& mountPath, const std::vector<PspCopyRow>& rows,
    const std::function<bool(const std::string& statusText, int percent)>& progress) {
  std::atomic<bool> cancel{false};
  const CopyResult result =
      qm::CopyToPsp(mountPath, rows, cancel, [&](const std::string& statusText, int percent) {
        if (!progress(statusText, percent)) cancel.store(true);
      });
  return result.summary;
}

}  // namespace qm
