/*
 * Reserves uniquely named temporary files for encoder statistics and clears out sets left behind
 * by processes that died. reserve() first sweeps the temporary folder with RemoveStaleStatsFiles.
 * It then creates a fresh "<name>.lock" with mkostemps and locks it with flock, keeping the
 * descriptor in lockFd_ and the name without ".lock" in path_. The sweep groups directory entries
 * by set name and skips sets whose pid still answers kill(pid, 0). It deletes a set only when its
 * lock can be taken at once or is already gone. remove() deletes the companions, then the lock,
 * and only then closes the descriptor, so the set stays locked until it is gone.
 */
#include "engine/stats_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qm {

namespace {

constexpr std::string_view kPrefix = "mp4-quillmarsh-";
constexpr std::string_view kLockSuffix = ".lock";
// x264 writes "<name>.temp" while running and keeps its macroblock-tree data beside it.
constexpr std::array<std::string_view, 4> kCompanionSuffixes = {"", ".temp", ".mbtree",
                                                                ".mbtree.temp"};
constexpr size_t kUniqueChars = 6;  // mkstemp's XXXXXX

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir && *dir) ? dir : "/tmp";
  // The trailing slash is dropped so folder + "/" + name has one separator; a lone "/" is kept.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsAlphanumeric(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A file of a statistics set: the set's name and the process that made it.
struct SetMember {
  std::string setName;
  pid_t pid = 0;
};

// "mp4-quillmarsh-<pid>-XXXXXX" followed by one of the known suffixes; nothing else.
std::optional<SetMember> ParseSetMember(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  size_t at = kPrefix.size();
  int64_t pid = 0;
  const size_t digitsStart = at;
  // At most 10 digits are read, so the value fits int64_t before the INT32_MAX check. For example,
  // "mp4-quillmarsh-123-aB3xYz.lock" gives pid 123 and set "mp4-quillmarsh-123-aB3xYz".
  while (at < name.size() && IsDigit(name[at]) && at - digitsStart < 10) {
    pid = pid * 10 + (name[at] - '0');
    ++at;
  }
  // Zero and negative pids are refused because kill() with them addresses process groups, not one
  // process.
  if (at == digitsStart || pid <= 0 || pid > INT32_MAX) return std::nullopt;
  if (at >= name.size() || name[at] != '-') return std::nullopt;
  ++at;
  for (size_t i = 0; i < kUniqueChars; ++i, ++at) {
    if (at >= name.size() || !IsAlphanumeric(name[at])) return std::nullopt;
  }
  const std::string_view suffix = name.substr(at);
  bool known = suffix == kLockSuffix;
  // The empty companion suffix lets the bare statistics file itself match.
  for (std::string_view companion : kCompanionSuffixes) known = known || suffix == companion;
  if (!known) return std::nullopt;
  return SetMember{std::string(name.substr(0, at)), static_cast<pid_t>(pid)};
}

bool ProcessExists(pid_t pid) {
  // EPERM: it exists, as another user's.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

void RemoveSet(const std::string& path) {
  for (std::string_view suffix : kCompanionSuffixes) {
    std::remove((path + std::string(suffix)).c_str());
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

void RemoveStaleStatsFiles(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return;
  // Keyed by set name, so a set is probed once however many of its files are listed.
  std::map<std::string, pid_t> sets;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (std::optional<SetMember> member = ParseSetMember(entry->d_name)) {
      sets.emplace(member->setName, member->pid);
    }
  }
  // The directory is closed before anything is deleted; the loop below works only from the
  // collected names.
  dir.reset();
  for (const auto& [name, pid] : sets) {
    if (ProcessExists(pid)) continue;
    const std::string path = folder + "/" + name;
    const std::string lock = path + std::string(kLockSuffix);
    // O_NOFOLLOW keeps a symbolic link named like a lock from being opened.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      // Held: its job runs on, in a process this one cannot see.
      const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (free) {
        // The set is deleted while this process holds its lock, and the lock file is unlinked
        // last.
        RemoveSet(path);
        ::unlink(lock.c_str());
      }
      ::close(fd);
    } else if (errno == ENOENT) {
      // Any other open error leaves the set in place.
      RemoveSet(path);  // the lock went first: what is left has no owner
    }
  }
}

StatsFile StatsFile::reserve() {
  const std::string folder = TemporaryFolder();
  RemoveStaleStatsFiles(folder);
  // For example, "/tmp/mp4-quillmarsh-4242-XXXXXX.lock".
  const std::string pattern = folder + "/" + std::string(kPrefix) + std::to_string(::getpid()) +
                              "-XXXXXX" + std::string(kLockSuffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Close-on-exec: a child process that inherited the lock would keep it held.
  const int fd = ::mkostemps(name.data(), static_cast<int>(kLockSuffix.size()), O_CLOEXEC);
  // An empty StatsFile, with an empty path(), signals failure.
  if (fd < 0) return {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {};
  }
  StatsFile file;
  file.lockFd_ = fd;
  // name now holds the filled-in name. Copying all but the last five characters drops ".lock",
  // giving "/tmp/mp4-quillmarsh-4242-Qz81Pa".
  file.path_.assign(name.data(), pattern.size() - kLockSuffix.size());
  return file;
}

StatsFile::StatsFile(StatsFile&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(other.lockFd_) {
  // The moved-from object is emptied, so its destructor deletes nothing.
  other.path_.clear();
  other.lockFd_ = -1;
}

StatsFile& StatsFile::operator=(StatsFile&& other) noexcept {
  if (this != &other) {
    // The set this object held is released before it takes over the other's.
    remove();
    path_ = std::move(other.path_);
    lockFd_ = other.lockFd_;
    other.path_.clear();
    other.lockFd_ = -1;
  }
  return *this;
}

StatsFile::~StatsFile() {
  remove();
}

void StatsFile::remove() {
  // An empty path_ means nothing is reserved or it was already removed, so repeated calls do
  // nothing.
  if (!path_.empty()) {
    RemoveSet(path_);
    ::unlink((path_ + std::string(kLockSuffix)).c_str());
    path_.clear();
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

}  // namespace qm
