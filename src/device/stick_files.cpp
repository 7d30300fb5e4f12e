/*
 * Wraps the POSIX calls the copy needs: path joining, existence and size checks, folder lookup or
 * creation, opening a source, renaming without replacing, syncing a folder, and the chunked data
 * copy. Each fallible step returns an errno value, 0 on success, so callers can report the
 * system's reason. DataCopier::copy reads into the caller's buffer and writes through the injected
 * write function or ::write. It reports a percentage after each chunk and fsyncs the target before
 * returning Done.
 */
#include "device/stick_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device/folder_names.h"

namespace qm::stick {

int FileHandle::close() {
  int err = 0;
  // fd_ is cleared even when close fails, so the destructor never closes the descriptor a second
  // time.
  if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
  fd_ = -1;
  return err;
}

std::string Join(const std::string& folder, const std::string& name) {
  // Avoids a doubled slash: "MP_ROOT/" + "X" gives "MP_ROOT/X".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A path without a slash is its own name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling symlink still counts as a taken name.
  return lstat(path.c_str(), &st) == 0;
}

int64_t RegularFileSize(const std::string& path) {
  struct stat st {};
  // stat follows symlinks, and a folder or device gives -1 like a missing file.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int EnsureFolder(const std::string& parent, const std::string& name, std::string& path) {
  // Reusing a folder found in another case keeps a second "mp_root" beside "MP_ROOT" from being
  // created.
  std::string existing = FindSubfolderIgnoringCase(parent, name);
  if (!existing.empty()) {
    path = Join(parent, existing);
    return 0;
  }
  path = Join(parent, name);
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  // Something that is not a folder already has the name.
  return errno == EEXIST ? ENOTDIR : errno;
}

int OpenSource(const std::string& path, FileHandle& handle, int64_t& sizeBytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is saved before reset, whose close could overwrite it.
  int openErr = errno;
  handle.reset(fd);
  if (fd < 0) return openErr;
  struct stat st {};
  if (fstat(handle.get(), &st) != 0) return errno;
  // Any non-regular file, not only a folder, is reported as EISDIR.
  if (!S_ISREG(st.st_mode)) return EISDIR;
  sizeBytes = st.st_size;
  return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only "flag unsupported" errors fall back; EEXIST and every other error are returned as they
  // are.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // A file system without the flag (some FUSE ones): the name was checked free when it was
  // chosen, and nothing else writes the PSP's names meanwhile.
  if (PathExists(to)) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& folder) {
  FileHandle handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() >= 0) fsync(handle.get());
}

DataCopy DataCopier::copy(int source, int target, int64_t totalBytes, const std::stop_token& stop,
                          const std::function<void(int percent)>& percentOf, int& err) const {
  int64_t doneBytes = 0;
  // An empty source reports 100 at once, since the loop ends on its first read.
  percentOf(totalBytes == 0 ? 100 : 0);
  for (;;) {
    if (stop.stop_requested()) return DataCopy::Canceled;
    ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return DataCopy::ReadFailed;
    }
    if (got == 0) break;
    size_t written = 0;
    while (written < static_cast<size_t>(got)) {
      const char* from = buffer.data() + written;
      const size_t left = static_cast<size_t>(got) - written;
      ssize_t put = write ? write(target, from, left) : ::write(target, from, left);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        // A write that takes nothing without an error leaves no way forward either.
        err = put < 0 ? errno : ENOSPC;
        return DataCopy::WriteFailed;
      }
      written += static_cast<size_t>(put);
    }
    doneBytes += got;
    int percent = 100;
    // With 1 MB of 4 MB done the percent is 25; at the end, or when the source grew past
    // totalBytes, it is 100.
    if (totalBytes > 0 && doneBytes < totalBytes) {
      percent = static_cast<int>(static_cast<double>(doneBytes) / totalBytes * 100.0);
    }
    percentOf(percent);
  }
  // The file counts as copied only once its data is on the device, not in the cache.
  if (fsync(target) != 0) {
    err = errno;
    return DataCopy::WriteFailed;
  }
  return DataCopy::Done;
}

}  // namespace qm::stick
