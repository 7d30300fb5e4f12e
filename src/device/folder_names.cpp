#include "device/folder_names.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

namespace qm {

namespace {
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
}  // namespace

std::string FindSubfolderIgnoringCase(const std::string& folder, const std::string& name) {
  // On a case-sensitive file system the exact spelling wins over its look-alikes.
  struct stat exact {};
  if (stat((folder + "/" + name).c_str(), &exact) == 0 && S_ISDIR(exact.st_mode)) return name;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // Some file systems do not fill d_type; a symlink to a folder serves as well.
      struct stat st {};
      isDir = stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir) return entry->d_name;
  }
  return {};
}

}  // namespace qm
