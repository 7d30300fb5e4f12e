/*
 * Drops the folder and extension, then tries stem.mp4, stem-2.mp4 and so on against used_, so
 * a/clip.avi then b/clip.mkv give clip.mp4 and clip-2.mp4.
 */
#include "app/cli_naming.h"

#include <filesystem>

namespace qm {

std::string OutputNamer::next(const std::string& inputPath) {
  const std::string stem = std::filesystem::path(inputPath).stem().string();
  std::string name = stem + ".mp4";
  for (int n = 2; used_.count(name); ++n) name = stem + "-" + std::to_string(n) + ".mp4";
  used_.insert(name);
  return name;
}

}  // namespace qm
