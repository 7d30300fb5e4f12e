#include "engine/stats_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace qm {

namespace {

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string MakeStatsFileName() {
  const std::string pattern = TemporaryFolder() + "/mp4XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  unlink(name.data());
  return name.data();
}

void RemoveStatsFiles(const std::string& path) {
  if (path.empty()) return;
  // x264 writes "<name>.temp" while running and keeps its macroblock-tree data beside it.
  for (const char* suffix : {"", ".temp", ".mbtree", ".mbtree.temp"}) {
    std::remove((path + suffix).c_str());
  }
}

}  // namespace qm
