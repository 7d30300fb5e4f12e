#include "device/psp_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "device/folder_names.h"
#include "device/stick_files.h"
#include "device/volume_identity.h"
#include "device/volume_list.h"
#include "settings/psp_layout.h"

namespace qm {

namespace {

using stick::DataCopy;
using stick::FileHandle;
using stick::FileNameOf;
using stick::Join;
using stick::PathExists;
using stick::RegularFileSize;

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

constexpr const char* kRemovedReason = "the PSP was removed";
constexpr const char* kTemporarySuffix = ".part";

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

// Whole 32-KB clusters, the largest a FAT stick uses: what a file takes on the stick.
int64_t OnDiskBytes(int64_t bytes) {
  constexpr int64_t kCluster = 32 * 1024;
  return bytes <= 0 ? 0 : (bytes + kCluster - 1) / kCluster * kCluster;
}

// "M4V00003.MP4" or "MAQ00003.MP4" in any case: a name the PSP's video player lists.
bool IsPspMovieName(const std::string& name) {
  if (name.size() != 12) return false;
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!upper.starts_with("M4V") && !upper.starts_with("MAQ")) return false;
  for (size_t i = 3; i < 8; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return false;
  }
  return upper.ends_with(".MP4");
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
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
        copier_{options.write, buffer_},
        freeBytes_(options.freeBytes ? options.freeBytes : FreeBytesAt),
        volumeId_(options.volumeId ? options.volumeId : [](const std::string& path) {
          return VolumeIdentityOf(path);
        }) {}

  CopyResult run(const std::vector<CompletedMovie>& movies) {
    result_.moviesToCopy = static_cast<int>(movies.size());
    for (const CompletedMovie& movie : movies) {
      MovieCopyReport report;
      report.moviePath = movie.moviePath;
      result_.movies.push_back(report);
    }
    struct stat st {};
    if (stat(mountPath_.c_str(), &st) != 0) {
      fail(mountPath_, "cannot be opened", std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
      fail(mountPath_, "cannot be opened", std::strerror(ENOTDIR));
    } else if (!IsStillMounted(mountPath_, chosen_)) {
      // Checked first: without the stick the free space would be the computer's own disk's.
      fail(mountPath_, "", kRemovedReason);
    } else {
      result_.volumeId = volumeId_(mountPath_);
      planCopies(movies);
      for (size_t i = 0; i < movies.size(); ++i) {
        if (result_.movies[i].end != MovieCopyEnd::NotReached) continue;
        if (stop_.stop_requested()) {
          result_.end = CopyEnd::Canceled;
          break;
        }
        // Without the stick the path is a folder of the computer's own disk.
        if (!IsStillMounted(mountPath_, chosen_)) {
          fail(mountPath_, "", kRemovedReason);
          break;
        }
        if (!copyMovie(movies[i], result_.movies[i])) break;
      }
    }
    if (result_.end == CopyEnd::Completed && result_.moviesNotFitted > 0) {
      result_.end = CopyEnd::NotAllFitted;
    }
    result_.summary = summary();
    return std::move(result_);
  }

 private:
  // The first failure is the one the result names; every movie's own is in its report.
  bool fail(const std::string& file, const std::string& what, const std::string& reason) {
    if (result_.end == CopyEnd::Failed) return false;
    result_.end = CopyEnd::Failed;
    result_.failedFile = file;
    result_.reason = reason;
    failure_ = what.empty() ? "" : FileNameOf(file) + " " + what;
    return false;
  }

  // The codec's folder on the stick as it exists now, in any case; empty when there is none.
  std::string existingFolder(VideoCodec codec) const {
    const std::string root = FindSubfolderIgnoringCase(mountPath_, kPspRootFolder);
    if (root.empty()) return {};
    const std::string rootPath = Join(mountPath_, root);
    const std::string folder = FindSubfolderIgnoringCase(rootPath, PspFolderName(codec));
    return folder.empty() ? std::string() : Join(rootPath, folder);
  }

  // The name of the movie on the stick that is this one, or "" when none is: first where
  // an earlier copy to this stick put it, then any movie of the same size there.
  std::string findOnStick(const CompletedMovie& movie, int64_t sizeBytes) const {
    const std::string folder = existingFolder(movie.codec);
    if (folder.empty()) return {};
    if (movie.copiedBefore && !movie.copiedBefore->stickPath.empty() &&
        (movie.copiedBefore->volumeId.empty() || result_.volumeId.empty() ||
         movie.copiedBefore->volumeId == result_.volumeId)) {
      const std::string recorded = Join(mountPath_, movie.copiedBefore->stickPath);
      if (IsSameMovieOnStick(movie.moviePath, recorded, SameMovieCheck::Ends)) {
        return FileNameOf(recorded);
      }
    }
    for (const std::string& name : FolderEntries(folder)) {
      if (!IsPspMovieName(name) || RegularFileSize(Join(folder, name)) != sizeBytes) continue;
      if (IsSameMovieOnStick(movie.moviePath, Join(folder, name), SameMovieCheck::Whole)) {
        return name;
      }
    }
    return {};
  }

  std::string stickPathOf(const std::string& path) const {
    const std::string prefix = Join(mountPath_, "");
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
  }

  // Marks what is on the stick already and what does not fit, in the order given: a movie
  // too large for what is left is passed over, and smaller ones after it still go.
  void planCopies(const std::vector<CompletedMovie>& movies) {
    const int64_t available = freeBytes_(mountPath_);
    int64_t left = available;
    for (size_t i = 0; i < movies.size(); ++i) {
      MovieCopyReport& report = result_.movies[i];
      const int64_t movieBytes = RegularFileSize(movies[i].moviePath);
      if (movieBytes < 0) continue;  // the copy says why it cannot be read
      report.sizeBytes = OnDiskBytes(movieBytes) +
                         OnDiskBytes(RegularFileSize(ThumbnailPathOf(movies[i].moviePath)));
      const std::string there = findOnStick(movies[i], movieBytes);
      if (!there.empty()) {
        report.end = MovieCopyEnd::AlreadyThere;
        report.stickName = there;
        report.stickCopy = {result_.volumeId,
                            stickPathOf(Join(existingFolder(movies[i].codec), there))};
        ++result_.moviesAlreadyThere;
        continue;
      }
      if (available < 0) continue;  // unknown: the copy itself will tell
      if (report.sizeBytes > left) {
        notFitted(report, left);
      } else {
        left -= report.sizeBytes;
      }
    }
  }

  void notFitted(MovieCopyReport& report, int64_t freeBytes) {
    report.end = MovieCopyEnd::DidNotFit;
    report.reason = "needs " + SizeText(report.sizeBytes) + ", " +
                    SizeText(std::max<int64_t>(freeBytes, 0)) + " free";
    ++result_.moviesNotFitted;
  }

  struct Pair {
    std::string moviePath;  // final names on the stick
    std::string thumbnailPath;
    std::string movieTemporary;
    std::string thumbnailTemporary;
    bool thumbnailRenamed = false;
  };

  // Takes away what an unfinished pair left on the stick.
  static void removePair(const Pair& pair) {
    if (!pair.movieTemporary.empty()) unlink(pair.movieTemporary.c_str());
    if (!pair.thumbnailTemporary.empty()) unlink(pair.thumbnailTemporary.c_str());
    if (pair.thumbnailRenamed) unlink(pair.thumbnailPath.c_str());
  }

  // Creates the temporary movie of the next number whose final movie and thumbnail names
  // are free. Returns 0, an errno, or -1 when the five-digit numbers are used up.
  int claimNumber(const std::string& folder, VideoCodec codec, FileHandle& target, Pair& pair) {
    int& counter = counters_[codec == VideoCodec::Mpeg4 ? 1 : 0];
    for (;;) {
      if (counter >= kPspLastMovieNumber) return -1;
      ++counter;
      pair.moviePath = Join(folder, PspMovieName(codec, counter));
      pair.thumbnailPath = ThumbnailPathOf(pair.moviePath);
      // A leftover thumbnail under this number would show beside the wrong movie.
      if (PathExists(pair.moviePath) || PathExists(pair.thumbnailPath)) continue;
      const std::string temporary = pair.moviePath + kTemporarySuffix;
      // Exclusively: a temporary file of another copy under way is never taken over.
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        target.reset(fd);
        pair.movieTemporary = temporary;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
  }

  // Copies one movie and its thumbnail. False when the copy must stop.
  bool copyMovie(const CompletedMovie& movie, MovieCopyReport& report) {
    std::string root;
    std::string folder;
    const std::string folderName = PspFolderName(movie.codec);
    if (int err = stick::EnsureFolder(mountPath_, kPspRootFolder, root)) {
      report.end = MovieCopyEnd::Failed;
      report.reason = std::strerror(err);
      return fail(Join(mountPath_, kPspRootFolder), "cannot be created", report.reason);
    }
    if (int err = stick::EnsureFolder(root, folderName, folder)) {
      report.end = MovieCopyEnd::Failed;
      report.reason = std::strerror(err);
      return fail(Join(root, folderName), "cannot be created", report.reason);
    }
    FileHandle source;
    int64_t sizeBytes = 0;
    if (int err = stick::OpenSource(movie.moviePath, source, sizeBytes)) {
      // The local file's trouble: the movies after it still go.
      report.end = MovieCopyEnd::Failed;
      report.reason = FileNameOf(movie.moviePath) + " cannot be read: " + std::strerror(err);
      fail(movie.moviePath, "cannot be read", std::strerror(err));
      return true;
    }
    FileHandle thumbnailSource;
    int64_t thumbnailBytes = 0;
    const std::string thumbnailSourcePath = ThumbnailPathOf(movie.moviePath);
    // Said only once the movie has landed without it.
    std::string thumbnailProblem;
    if (int err = stick::OpenSource(thumbnailSourcePath, thumbnailSource, thumbnailBytes)) {
      thumbnailProblem = FileNameOf(thumbnailSourcePath) + ": " + std::strerror(err);
      thumbnailSource.reset(-1);
    }

    FileHandle target;
    Pair pair;
    if (int err = claimNumber(folder, movie.codec, target, pair)) {
      report.end = MovieCopyEnd::Failed;
      report.reason = err < 0 ? "no free file number is left" : std::strerror(err);
      return fail(movie.moviePath, "cannot be copied to " + folder, report.reason);
    }
    const std::string fileName = FileNameOf(movie.moviePath);
    int err = 0;
    DataCopy outcome = copier_.copy(
        source.get(), target.get(), sizeBytes, stop_,
        [&](int percent) {
          if (progress_) progress_(statusText(fileName, percent), percent);
        },
        err);
    if (outcome == DataCopy::Done && (err = target.close()) != 0) outcome = DataCopy::WriteFailed;
    std::string failedFile = movie.moviePath;
    if (outcome == DataCopy::Done && thumbnailSource.get() >= 0) {
      outcome = copyThumbnail(thumbnailSource, thumbnailBytes, pair, err);
      failedFile = thumbnailSourcePath;
    }
    if (outcome == DataCopy::Done && !IsStillMounted(mountPath_, chosen_)) {
      removePair(pair);
      report.end = MovieCopyEnd::Failed;
      report.reason = kRemovedReason;
      return fail(mountPath_, "", kRemovedReason);
    }
    if (outcome == DataCopy::Done) err = landPair(pair);
    if (outcome != DataCopy::Done || err != 0) {
      target.close();
      removePair(pair);
      // The number is free again for the next movie: no gap where nothing landed.
      --counters_[movie.codec == VideoCodec::Mpeg4 ? 1 : 0];
      return endFailedMovie(outcome, err, failedFile, pair, report);
    }
    stick::SyncFolder(folder);
    report.end = MovieCopyEnd::Copied;
    report.stickName = FileNameOf(pair.moviePath);
    report.stickCopy = {result_.volumeId, stickPathOf(pair.moviePath)};
    report.thumbnailCopied = pair.thumbnailRenamed;
    if (!thumbnailProblem.empty()) result_.skippedThumbnails.push_back(thumbnailProblem);
    ++result_.moviesCopied;
    result_.copied.push_back(CopiedMovie{movie.moviePath, pair.moviePath, pair.thumbnailRenamed});
    return true;
  }

  DataCopy copyThumbnail(FileHandle& source, int64_t sizeBytes, Pair& pair, int& err) {
    const std::string temporary = pair.thumbnailPath + kTemporarySuffix;
    FileHandle target(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (target.get() < 0) {
      err = errno;
      return DataCopy::WriteFailed;
    }
    pair.thumbnailTemporary = temporary;
    DataCopy outcome = copier_.copy(
        // A thumbnail is small: once its movie is written, it follows whatever comes.
        source.get(), target.get(), sizeBytes, std::stop_token{}, [](int) {}, err);
    if (outcome == DataCopy::Done && (err = target.close()) != 0) outcome = DataCopy::WriteFailed;
    return outcome;
  }

  // The thumbnail's name first: whenever the movie's name is there, so is its thumbnail.
  static int landPair(Pair& pair) {
    if (!pair.thumbnailTemporary.empty()) {
      if (int err = stick::RenameNoReplace(pair.thumbnailTemporary, pair.thumbnailPath)) return err;
      pair.thumbnailTemporary.clear();
      pair.thumbnailRenamed = true;
    }
    if (int err = stick::RenameNoReplace(pair.movieTemporary, pair.moviePath)) return err;
    pair.movieTemporary.clear();
    return 0;
  }

  // A movie that did not land: no room for it (the copy goes on with the next), a cancel,
  // or a failure (the copy stops).
  bool endFailedMovie(DataCopy outcome, int err, const std::string& failedFile, const Pair& pair,
                      MovieCopyReport& report) {
    if (outcome == DataCopy::Canceled) {
      result_.end = CopyEnd::Canceled;
      return false;
    }
    if (outcome == DataCopy::WriteFailed && err == ENOSPC) {
      notFitted(report, freeBytes_(mountPath_));
      return true;
    }
    report.end = MovieCopyEnd::Failed;
    report.reason = std::strerror(err);
    if (outcome == DataCopy::ReadFailed) {
      report.reason = FileNameOf(failedFile) + " cannot be read: " + report.reason;
      fail(failedFile, "cannot be read", std::strerror(err));
      return true;
    }
    const std::string target = failedFile == report.moviePath ? pair.moviePath : pair.thumbnailPath;
    return fail(failedFile, "cannot be written to " + target, std::strerror(err));
  }

  static std::string statusText(const std::string& fileName, int percent) {
    return "Copying " + fileName + "... " + std::to_string(percent) + "%";
  }

  std::string summary() const {
    std::string counts = std::to_string(result_.moviesCopied) + " of " +
                         Plural(result_.moviesToCopy, "movie", "movies") + " copied.";
    if (result_.moviesAlreadyThere > 0) {
      counts += " " + std::to_string(result_.moviesAlreadyThere) + " already on the PSP.";
    }
    std::string text;
    switch (result_.end) {
      case CopyEnd::Completed:
        text = result_.moviesToCopy == 0 ? "Copy completed: no converted movies to copy."
                                         : "Copy completed: " + counts;
        break;
      case CopyEnd::NotAllFitted: {
        std::string names;
        for (const MovieCopyReport& movie : result_.movies) {
          if (movie.end != MovieCopyEnd::DidNotFit) continue;
          names += (names.empty() ? "" : ", ") + FileNameOf(movie.moviePath) + " (" +
                   SizeText(movie.sizeBytes) + ")";
        }
        text =
            "Copy incomplete: " + counts + " Not enough free space on the PSP for " + names + ".";
        break;
      }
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
  stick::DataCopier copier_;
  std::function<int64_t(const std::string&)> freeBytes_;
  std::function<std::string(const std::string&)> volumeId_;
  int counters_[2] = {0, 0};  // per codec folder: H.264, MPEG-4
  CopyResult result_;
  std::string failure_;  // "clip.mp4 cannot be read", for the summary
};

}  // namespace

std::string CopyReportText(const CopyResult& result) {
  std::string text;
  for (const MovieCopyReport& movie : result.movies) {
    std::string line = FileNameOf(movie.moviePath) + ": ";
    switch (movie.end) {
      case MovieCopyEnd::Copied:
        line += "copied as " + movie.stickName;
        if (!movie.thumbnailCopied) line += " (without a thumbnail)";
        break;
      case MovieCopyEnd::AlreadyThere:
        line += "already on the PSP as " + movie.stickName;
        break;
      case MovieCopyEnd::DidNotFit:
        line += "does not fit (" + movie.reason + ")";
        break;
      case MovieCopyEnd::Failed:
        line += "failed: " + movie.reason;
        break;
      case MovieCopyEnd::NotReached:
        line += "not copied";
        break;
    }
    text += line + "\n";
  }
  return text;
}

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
