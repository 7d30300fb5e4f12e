// Short test clips made with the ffmpeg command line in a temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

class ClipFolder {
 public:
  ClipFolder();
  ~ClipFolder();
  ClipFolder(const ClipFolder&) = delete;
  ClipFolder& operator=(const ClipFolder&) = delete;

  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  // Runs `ffmpeg <args> <folder>/<name>` once per name; returns the clip's path, or an
  // empty string when ffmpeg failed.
  std::string make(const std::string& name, const std::string& args);

 private:
  std::string folder_;
  std::vector<std::string> made_;
};

// Runs the ffmpeg command line quietly; true when it succeeded.
bool runFfmpeg(const std::string& args);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qm::test
