// What the window needs from the PSP transfer: the candidate volumes and the copy.
// Free of Qt so that the device code can implement it directly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

struct PspVolume {
  std::string mountPath;    // identifies the volume; stored as the settings' pspDriver
  std::string displayName;  // what the list shows
};

struct PspCopyRow {
  std::string outputPath;  // the converted movie; its thumbnail lies beside it as .THM
  int32_t format = 1;      // the format the row was converted with
  std::string status;      // the row's "Status" text; empty and "Failed" rows are skipped
};

class PspDevice {
 public:
  virtual ~PspDevice() = default;
  // Volumes the user may pick, in a stable order.
  virtual std::vector<PspVolume> ListVolumes() = 0;
  // Copies the movies and thumbnails of the rows onto the volume in the PSP's layout.
  // progress gets the movie's file name and its percentage; returning false cancels.
  virtual void CopyToPsp(
      const std::string& mountPath, const std::vector<PspCopyRow>& rows,
      const std::function<bool(const std::string& fileName, int percent)>& progress) = 0;
};

}  // namespace qm
