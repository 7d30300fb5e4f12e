// File work on the stick for the copy: folders found in any case, chunked copies that are
// flushed to the device, and names that land without replacing anything.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace qm::stick {

// Closes a file descriptor when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  // Closes now and returns close()'s errno, 0 when it succeeded (a delayed write error
  // of a network or FUSE file system may only show here).
  int close();

 private:
  int fd_;
};

std::string Join(const std::string& folder, const std::string& name);
std::string FileNameOf(const std::string& path);
bool PathExists(const std::string& path);
// Size of a regular file; -1 when there is none.
int64_t RegularFileSize(const std::string& path);

// Finds the folder `name` under `parent` in any case, or creates it in capitals. Returns
// 0 with its path, or the errno.
int EnsureFolder(const std::string& parent, const std::string& name, std::string& path);

// Opens a local file for reading; returns 0 and its size, or the errno.
int OpenSource(const std::string& path, FileHandle& handle, int64_t& sizeBytes);

// Renames without ever replacing a file at `to`. Returns 0 or the errno (EEXIST when
// `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to);

// Flushes a folder's entries (the renames in it) to the device; errors are ignored, as
// some file systems cannot sync a folder.
void SyncFolder(const std::string& folder);

enum class DataCopy { Done, Canceled, ReadFailed, WriteFailed };

using WriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

struct DataCopier {
  const WriteFn& write;  // empty: ::write
  std::vector<char>& buffer;

  // Copies all of `source` into `target` in chunks and flushes it to the device.
  // `percentOf` is told the percentage after every chunk; `stop` is looked at before every
  // chunk. `err` receives the errno of a failure.
  DataCopy copy(int source, int target, int64_t totalBytes, const std::stop_token& stop,
                const std::function<void(int percent)>& percentOf, int& err) const;
};

}  // namespace qm::stick
