// The window's view of the real PSP volumes: mounted volumes and the MP_ROOT copy.
#pragma once

#include "ui/psp_device.h"

namespace qm {

class SystemPspDevice final : public PspDevice {
 public:
  std::vector<PspVolume> listVolumes() override;
  std::unique_ptr<VolumeWatch> watchVolumes(std::function<void()> changed) override;
  CopyResult copyToPsp(const std::string& mountPath, const std::vector<CompletedMovie>& movies,
                       std::stop_token stop, const CopyProgressCallback& progress) override;
};

}  // namespace qm
