#include "ui/system_psp_device.h"

#include "device/mount_watcher.h"
#include "device/volume_list.h"

namespace qm {

namespace {

class MountTableWatch final : public VolumeWatch {
 public:
  explicit MountTableWatch(std::function<void()> changed)
      : watcher_([changed = std::move(changed)](const VolumeChange&) { changed(); }) {}
  bool start() { return watcher_.start(); }

 private:
  MountWatcher watcher_;  // its destructor stops and joins the thread
};

}  // namespace

std::unique_ptr<VolumeWatch> SystemPspDevice::watchVolumes(std::function<void()> changed) {
  auto watch = std::make_unique<MountTableWatch>(std::move(changed));
  if (!watch->start()) return nullptr;
  return watch;
}

std::vector<PspVolume> SystemPspDevice::listVolumes() {
  std::vector<PspVolume> volumes;
  for (const Volume& v : ListMountedVolumes()) volumes.push_back({v.mountPath, v.displayName});
  return volumes;
}

CopyResult SystemPspDevice::copyToPsp(const std::string& mountPath,
                                      const std::vector<CompletedMovie>& movies,
                                      std::stop_token stop, const CopyProgressCallback& progress) {
  // The volume was picked from the mounted ones: a path that is no mount point any more
  // lost its stick.
  CopyOptions options;
  options.chosenMount = IdentifyMount(mountPath);
  options.chosenMount->mountPoint = true;
  return qm::CopyToPsp(mountPath, movies, std::move(stop), progress, options);
}

}  // namespace qm
