#include "device/psp_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "device/folder_names.h"
#include "device/volume_list.h"
#include "settings/psp_layout.h"

namespace qm {

namespace {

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
  int close() {
    int err = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) err = errno;
    fd_ = -1;
    return err;
  }

 private:
  int fd_;
};

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Finds the folder `name` under `parent` in any case, or creates it in capitals. Returns
// 0 with its path, or the errno.
int EnsureFolder(const std::string& parent, const std::string& name, std::string& path) {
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

enum class DataCopy { Done, Canceled, ReadFailed, WriteFailed };

struct DataCopier {
  const CopyOptions& options;
  std::vector<char>& buffer;

  ssize_t writeSome(int fd, const char* data, size_t size) const {
    return options.write ? options.write(fd, data, size) : ::write(fd, data, size);
  }

  // Copies all of `source` into `target` in chunks and flushes it to the device.
  // `percentOf` is told the percentage after every chunk; `stop` is looked at before every
  // chunk. `err` receives the errno of a failure.
  template <typename PercentFn>
  DataCopy copy(int source, int target, int64_t totalBytes, const std::stop_token& stop,
                PercentFn&& percentOf, int& err) const {
    int64_t doneBytes = 0;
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
        ssize_t put =
            writeSome(target, buffer.data() + written, static_cast<size_t>(got) - written);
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
};

// Opens the local file for reading; returns its size in `sizeBytes`.
int OpenSource(const std::string& path, FileHandle& handle, int64_t& sizeBytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int openErr = errno;
  handle.reset(fd);
  if (fd < 0) return openErr;
  struct stat st {};
  if (fstat(handle.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EISDIR;
  sizeBytes = st.st_size;
  return 0;
}

// Creates the next free numbered movie in `folder` (exclusively: never an existing file).
// Returns 0, an errno, or -1 when the five-digit numbers are used up.
int CreateNumberedTarget(const std::string& folder, VideoCodec codec, int& counter,
                         FileHandle& target, std::string& path) {
  for (;;) {
    if (counter >= kPspLastMovieNumber) return -1;
    ++counter;
    path = Join(folder, PspMovieName(codec, counter));
    // A leftover thumbnail under this number would show beside the wrong movie.
    if (PathExists(ThumbnailPathOf(path))) continue;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      target.reset(fd);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
}

constexpr const char* kRemovedReason = "the PSP was removed";

// The path as the mount table spells it: absolute, links resolved, no trailing '/'.
std::string CanonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

bool IsListedMountPoint(const std::string& path) {
  const std::string wanted = CanonicalPath(path);
  for (const MountEntry& entry : ParseMountInfo(ReadMountInfoText())) {
    if (entry.mountPath == wanted) return true;
  }
  return false;
}

class PspCopyRun {
 public:
  PspCopyRun(const std::string& mountPath, std::stop_token stop,
             const CopyProgressCallback& progress, const CopyOptions& options)
      : mountPath_(mountPath),
        chosen_(options.chosenMount ? *options.chosenMount : IdentifyMount(mountPath)),
        stop_(std::move(stop)),
        progress_(progress),
        buffer_(options.chunkBytes > 0 ? options.chunkBytes : size_t{4} << 20),
        copier_{options, buffer_},
        freeBytes_(options.freeBytes ? options.freeBytes : FreeBytesAt) {}

  CopyResult run(const std::vector<CompletedMovie>& movies) {
    result_.moviesToCopy = static_cast<int>(movies.size());
    struct stat st {};
    if (stat(mountPath_.c_str(), &st) != 0) {
      fail(mountPath_, "cannot be opened", std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
      fail(mountPath_, "cannot be opened", std::strerror(ENOTDIR));
    } else if (!IsStillMounted(mountPath_, chosen_)) {
      // Checked first: without the stick the free space would be the computer's own disk's.
      fail(mountPath_, "", kRemovedReason);
    } else if (!fitsOnVolume(movies)) {
      // Refused before the first byte: a stick filled half-way helps nobody.
    } else {
      for (const CompletedMovie& movie : movies) {
        if (stop_.stop_requested()) {
          result_.end = CopyEnd::Canceled;
          break;
        }
        // Without the stick the path is a folder of the computer's own disk.
        if (!IsStillMounted(mountPath_, chosen_)) {
          fail(mountPath_, "", kRemovedReason);
          break;
        }
        if (!copyMovie(movie)) break;
      }
    }
    result_.summary = summary();
    return std::move(result_);
  }

 private:
  bool fail(const std::string& file, const std::string& what, const std::string& reason) {
    result_.end = CopyEnd::Failed;
    result_.failedFile = file;
    result_.reason = reason;
    failure_ = what.empty() ? "" : FileNameOf(file) + " " + what;
    return false;
  }

  static int64_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size)
                                                               : 0;
  }

  // Compares what the movies will take (each file rounded up to whole 32-KB clusters, the
  // largest a FAT stick uses) with the free space. False, with the files that do not fit
  // named in the result, when they do not all fit.
  bool fitsOnVolume(const std::vector<CompletedMovie>& movies) {
    const int64_t available = freeBytes_(mountPath_);
    if (available < 0) return true;  // unknown: the copy itself will tell
    constexpr int64_t kCluster = 32 * 1024;
    const auto onDisk = [](int64_t bytes) { return (bytes + kCluster - 1) / kCluster * kCluster; };
    int64_t needed = 0;
    int64_t left = available;
    std::string tooLarge;
    for (const CompletedMovie& movie : movies) {
      const int64_t movieBytes = fileSize(movie.moviePath);
      const int64_t bytes = onDisk(movieBytes) + onDisk(fileSize(ThumbnailPathOf(movie.moviePath)));
      needed += bytes;
      if (bytes > left) {
        tooLarge += (tooLarge.empty() ? "" : ", ") + FileNameOf(movie.moviePath) + " (" +
                    SizeText(movieBytes) + ")";
      } else {
        left -= bytes;
      }
    }
    if (needed <= available) return true;
    result_.end = CopyEnd::Failed;
    result_.failedFile = mountPath_;
    result_.reason = "the movies need " + SizeText(needed) + ", " + SizeText(available) +
                     " is free; does not fit: " + tooLarge;
    failure_ = "not enough free space on " + mountPath_;
    return false;
  }

  // Copies one movie and its thumbnail. False when the copy must stop.
  bool copyMovie(const CompletedMovie& movie) {
    std::string root;
    std::string folder;
    const std::string folderName = PspFolderName(movie.codec);
    if (int err = EnsureFolder(mountPath_, kPspRootFolder, root)) {
      return fail(Join(mountPath_, kPspRootFolder), "cannot be created", std::strerror(err));
    }
    if (int err = EnsureFolder(root, folderName, folder)) {
      return fail(Join(root, folderName), "cannot be created", std::strerror(err));
    }
    FileHandle source;
    int64_t sizeBytes = 0;
    if (int err = OpenSource(movie.moviePath, source, sizeBytes)) {
      return fail(movie.moviePath, "cannot be read", std::strerror(err));
    }
    FileHandle target;
    std::string targetPath;
    int& counter = counters_[movie.codec == VideoCodec::Mpeg4 ? 1 : 0];
    if (int err = CreateNumberedTarget(folder, movie.codec, counter, target, targetPath)) {
      return fail(movie.moviePath, "cannot be copied to " + folder,
                  err < 0 ? "no free file number is left" : std::strerror(err));
    }

    std::string fileName = FileNameOf(movie.moviePath);
    int err = 0;
    DataCopy outcome = copier_.copy(
        source.get(), target.get(), sizeBytes, stop_,
        [&](int percent) {
          if (progress_) progress_(statusText(fileName, percent), percent);
        },
        err);
    if (outcome == DataCopy::Done && (err = target.close()) != 0) {
      outcome = DataCopy::WriteFailed;
    }
    if (outcome != DataCopy::Done) {
      // A cut-off movie would show on the PSP as a broken one.
      target.close();
      unlink(targetPath.c_str());
      if (outcome == DataCopy::Canceled) {
        result_.end = CopyEnd::Canceled;
        return false;
      }
      if (outcome == DataCopy::ReadFailed) {
        return fail(movie.moviePath, "cannot be read", std::strerror(err));
      }
      return fail(movie.moviePath, "cannot be written to " + targetPath, std::strerror(err));
    }
    ++result_.moviesCopied;
    result_.copied.push_back(CopiedMovie{movie.moviePath, targetPath, false});
    return copyThumbnail(movie.moviePath, targetPath, result_.copied.back());
  }

  // The movie is complete on the stick by now; only a device that cannot take the
  // thumbnail stops the copy, a thumbnail that cannot be read is skipped.
  bool copyThumbnail(const std::string& moviePath, const std::string& targetPath,
                     CopiedMovie& copied) {
    std::string sourcePath = ThumbnailPathOf(moviePath);
    std::string thumbPath = ThumbnailPathOf(targetPath);
    FileHandle source;
    int64_t sizeBytes = 0;
    if (int err = OpenSource(sourcePath, source, sizeBytes)) {
      result_.skippedThumbnails.push_back(FileNameOf(sourcePath) + ": " + std::strerror(err));
      return true;
    }
    if (!IsStillMounted(mountPath_, chosen_)) return fail(mountPath_, "", kRemovedReason);
    FileHandle target(open(thumbPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (target.get() < 0) {
      return fail(sourcePath, "cannot be written to " + thumbPath, std::strerror(errno));
    }
    int err = 0;
    DataCopy outcome = copier_.copy(
        // A thumbnail is small: once its movie is on the stick, it follows whatever comes.
        source.get(), target.get(), sizeBytes, std::stop_token{}, [](int) {}, err);
    if (outcome == DataCopy::Done && (err = target.close()) != 0) {
      outcome = DataCopy::WriteFailed;
    }
    if (outcome != DataCopy::Done) {
      target.close();
      unlink(thumbPath.c_str());
      if (outcome == DataCopy::ReadFailed) {
        result_.skippedThumbnails.push_back(FileNameOf(sourcePath) + ": " + std::strerror(err));
        return true;
      }
      return fail(sourcePath, "cannot be written to " + thumbPath, std::strerror(err));
    }
    copied.thumbnailCopied = true;
    return true;
  }

  static std::string statusText(const std::string& fileName, int percent) {
    return "Copying " + fileName + "... " + std::to_string(percent) + "%";
  }

  std::string summary() const {
    std::string counts = std::to_string(result_.moviesCopied) + " of " +
                         Plural(result_.moviesToCopy, "movie", "movies") + " copied.";
    std::string text;
    switch (result_.end) {
      case CopyEnd::Completed:
        text = result_.moviesToCopy == 0 ? "Copy completed: no converted movies to copy."
                                         : "Copy completed: " + counts;
        break;
      case CopyEnd::Canceled:
        text = "Copy canceled: " + counts;
        break;
      case CopyEnd::Failed:
        text = "Copy failed: " + (failure_.empty() ? "" : failure_ + ": ") + result_.reason + ". " +
               counts;
        break;
    }
    if (!result_.skippedThumbnails.empty()) {
      text += " Copied without a thumbnail: ";
      for (size_t i = 0; i < result_.skippedThumbnails.size(); ++i) {
        text += (i > 0 ? "; " : "") + result_.skippedThumbnails[i];
      }
      text += ".";
    }
    return text;
  }

  const std::string& mountPath_;
  const MountIdentity chosen_;
  std::stop_token stop_;
  const CopyProgressCallback& progress_;
  std::vector<char> buffer_;
  DataCopier copier_;
  std::function<int64_t(const std::string&)> freeBytes_;
  int counters_[2] = {0, 0};  // per codec folder: H.264, MPEG-4
  CopyResult result_;
  std::string failure_;  // "clip.mp4 cannot be read", for the summary
};

}  // namespace

MountIdentity IdentifyMount(const std::string& mountPath) {
  MountIdentity identity;
  struct stat st {};
  if (stat(mountPath.c_str(), &st) != 0) return identity;
  identity.known = true;
  identity.device = st.st_dev;
  identity.mountPoint = IsListedMountPoint(mountPath);
  return identity;
}

bool IsStillMounted(const std::string& mountPath, const MountIdentity& chosen) {
  if (!chosen.known) return true;  // nothing to compare with; the copy's own checks decide
  struct stat st {};
  if (stat(mountPath.c_str(), &st) != 0 || st.st_dev != chosen.device) return false;
  return !chosen.mountPoint || IsListedMountPoint(mountPath);
}

int64_t FreeBytesAt(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

std::string SizeText(int64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::snprintf(text, sizeof text, "%.1f MB", mb);
  return text;
}

CopyResult CopyToPsp(const std::string& mountPath, const std::vector<CompletedMovie>& movies,
                     std::stop_token stop, const CopyProgressCallback& progress,
                     const CopyOptions& options) {
  PspCopyRun run(mountPath, std::move(stop), progress, options);
  return run.run(movies);
}

CopyResult CopyRunToPsp(const std::string& mountPath, const std::vector<CompletedMovie>& movies,
                        std::stop_token stop,
                        const std::function<void(const std::string& line)>& printLine,
                        const std::optional<MountIdentity>& chosen) {
  std::string lastLine;
  CopyOptions options;
  options.chosenMount = chosen;
  CopyResult result = CopyToPsp(
      mountPath, movies, std::move(stop),
      [&](const std::string& text, int) {
        if (text != lastLine && printLine) printLine(text);
        lastLine = text;
      },
      options);
  if (printLine) printLine(result.summary);
  return result;
}

}  // namespace qm
