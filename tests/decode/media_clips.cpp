/*
 * Builds each named clip once with ffmpeg; only successes are remembered, so a failed clip is
 * tried anew.
 */
#include "media_clips.h"

#include <algorithm>

namespace qm::test {

std::string ClipFolder::make(const std::string& name, const std::string& args) {
  const std::string out = path(name);
  if (std::find(made_.begin(), made_.end(), name) != made_.end()) return out;
  if (!Ffmpeg(args + " '" + out + "'")) return "";
  made_.push_back(name);
  return out;
}

}  // namespace qm::test
