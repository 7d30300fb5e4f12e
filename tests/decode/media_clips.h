// Short test clips made with the ffmpeg command line in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "support/media_fixtures.h"

namespace qm::test {

// A temporary folder of clips, each made once however often a test asks for it.
class ClipFolder {
 public:
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Runs `ffmpeg <args> <folder>/<name>` once per name; returns the clip's path, or an
  // empty string when ffmpeg failed.
  std::string make(const std::string& name, const std::string& args);

 private:
  TempDir dir_;
  std::vector<std::string> made_;
};

}  // namespace qm::test
