// The temporary files in which the video encoder keeps its first-pass statistics.
//
// A set is named "mp4-quillmarsh-<pid>-XXXXXX" in $TMPDIR (or /tmp): the statistics file
// under that name, the companions the encoder libraries keep beside it, and "<name>.lock",
// which its job holds locked (flock) as long as it runs. A process killed outright (SIGKILL,
// a crash) cannot remove its set; the next reservation does, once the lock is free and no
// process of that number is left. The lock keeps a set whose process lives in another PID
// namespace sharing the folder (a container) from being taken for a stale one.
#pragma once

#include <string>

namespace qm {

class StatsFile {
 public:
  StatsFile() = default;
  // Removes the stale sets of the folder, then reserves a fresh name with its lock: the
  // statistics file itself is left for the encoder to create. An empty path() on failure.
  static StatsFile reserve();
  StatsFile(StatsFile&& other) noexcept;
  StatsFile& operator=(StatsFile&& other) noexcept;
  StatsFile(const StatsFile&) = delete;
  StatsFile& operator=(const StatsFile&) = delete;
  ~StatsFile();

  // The name handed to the encoder; empty when none is reserved.
  const std::string& path() const { return path_; }
  // Deletes the statistics file, its companions and, last, the lock.
  void remove();

 private:
  std::string path_;
  int lockFd_ = -1;
};

// Deletes the statistics sets in `folder` whose process is gone and whose lock is free.
// Files of any other name are never touched.
void RemoveStaleStatsFiles(const std::string& folder);

}  // namespace qm
