// The copy of converted movies and their thumbnails onto a PSP's memory stick, under the
// folder and file names the PSP's video player looks for (settings/psp_layout.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "settings/video_codec.h"

namespace qm {

// Where an earlier copy put a movie: the stick (VolumeIdentityOf) and the movie's path
// below the mount path ("MP_ROOT/100MNV01/M4V00003.MP4"). A front end keeps it with its row.
struct StickCopy {
  std::string volumeId;  // empty: the stick's identity was not known
  std::string stickPath;
};

// A movie that was converted to its end, as its front end hands it to the copy.
struct CompletedMovie {
  std::string moviePath;  // its thumbnail lies beside it (ThumbnailPathOf)
  VideoCodec codec = VideoCodec::Mpeg4;
  std::optional<StickCopy> copiedBefore = std::nullopt;  // what the front end remembers
};

// How the copy ended as a whole. NotAllFitted: everything that fitted was copied, and the
// rest was left because the stick is full.
enum class CopyEnd { Completed, Canceled, Failed, NotAllFitted };

// What became of one movie handed to the copy.
enum class MovieCopyEnd {
  Copied,        // now on the stick, with its thumbnail beside it
  AlreadyThere,  // the same movie was on the stick already; nothing was written
  DidNotFit,     // left out: the stick has too little free space for it
  Failed,        // could not be copied; `reason` says why
  NotReached,    // the copy stopped (canceled, or the stick failed) before this movie
};

struct MovieCopyReport {
  std::string moviePath;
  MovieCopyEnd end = MovieCopyEnd::NotReached;
  std::string stickName;  // Copied, AlreadyThere: "M4V00003.MP4"
  StickCopy stickCopy;    // Copied, AlreadyThere: to remember with the row
  int64_t sizeBytes = 0;  // the movie's and its thumbnail's, as they take room on the stick
  std::string reason;     // Failed, DidNotFit: why
  bool thumbnailCopied = false;
};

struct CopiedMovie {
  std::string moviePath;   // the local movie
  std::string targetPath;  // where it went on the stick
  bool thumbnailCopied = false;
};

struct CopyResult {
  CopyEnd end = CopyEnd::Completed;
  std::string volumeId;  // of the stick copied to; empty when unknown
  int moviesToCopy = 0;  // movies that were handed to the copy
  int moviesCopied = 0;  // movies that are complete on the stick (flushed to the device)
  int moviesAlreadyThere = 0;
  int moviesNotFitted = 0;
  std::vector<MovieCopyReport> movies;  // one per movie handed over, in their order
  std::vector<CopiedMovie> copied;
  // Thumbnails that could not be read, each with its reason; their movies were copied.
  std::vector<std::string> skippedThumbnails;
  std::string failedFile;  // Failed: the local file being copied (or the folder that failed)
  std::string reason;      // Failed: the system's reason, e.g. "No space left on device"
  std::string summary;     // one line for the status line or the console
};

// One line per movie, for a dialog that shows the whole outcome: "clip.mp4: copied as
// M4V00003.MP4", "big.mp4: does not fit (48.2 MB; 12.0 MB free)", ...
std::string CopyReportText(const CopyResult& result);

// Called after every chunk with "Copying clip.mp4... 42%" and the percentage.
using CopyProgressCallback = std::function<void(const std::string& statusText, int percent)>;

// The stick's mount as it was when it was chosen, so that a copy notices when the path has
// become a plain folder of the computer's own disk (the stick pulled or unmounted).
struct MountIdentity {
  bool known = false;       // the path could be examined
  dev_t device = 0;         // st_dev of the mount path
  bool mountPoint = false;  // the path was listed in /proc/self/mountinfo
};

// Examines mountPath now.
MountIdentity IdentifyMount(const std::string& mountPath);
// True when mountPath is still what `chosen` saw: the same device, and still a mount point
// (listed in /proc/self/mountinfo) when it was one.
bool IsStillMounted(const std::string& mountPath, const MountIdentity& chosen);

struct CopyOptions {
  size_t chunkBytes = size_t{4} << 20;
  // Bytes a new file may still take on the volume at mountPath (-1: unknown); replaceable
  // so that tests can fabricate a full stick.
  std::function<int64_t(const std::string& mountPath)> freeBytes;
  // Writes to a target file; replaceable so that tests can make the device fail.
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  // The mount as it was chosen; unset: as it is when the copy starts. Checked before the
  // copy and before each file; a mismatch stops the copy with "the PSP was removed".
  std::optional<MountIdentity> chosenMount;
  // The stick's identity for the result and for matching `copiedBefore`; unset:
  // VolumeIdentityOf. Replaceable for tests.
  std::function<std::string(const std::string& mountPath)> volumeId;
};

// How thoroughly IsSameMovieOnStick compares once the sizes agree.
enum class SameMovieCheck {
  Ends,   // the first and last 64 KB: for the file an earlier copy recorded
  Whole,  // every byte: for a file found on the stick by its size alone
};

// True when the file at stickFile holds the movie at localMovie: the same size and the
// same bytes as far as `check` compares them. The movies this program writes end in
// their index, which lists every frame's size, so two different movies practically never
// share their ends; a file found by its size alone is still compared whole.
bool IsSameMovieOnStick(const std::string& localMovie, const std::string& stickFile,
                        SameMovieCheck check);

// Copies each movie and its thumbnail, in the order given, to the stick mounted at
// mountPath. A movie that is on the stick already (see IsSameMovieOnStick) is not copied
// again. A movie that does not fit into the free space left is passed over and the
// smaller ones after it still go. Each folder counts from 00001 upward and takes the next
// number whose movie and thumbnail names are both free, so nothing on the stick is ever
// overwritten. The movie and its thumbnail are written under temporary names, flushed,
// and renamed thumbnail first, so a stick pulled at any moment holds no movie without its
// thumbnail; a failed or canceled movie leaves no temporary file behind where the stick
// can still be written. A movie that cannot be read is reported and passed over; the copy
// stops at a failure of the stick or when a stop of `stop` is seen (before each movie and
// between chunks), also one asked before the call. When the mount path no longer is
// the mount it was chosen as, the copy fails with the reason "the PSP was removed" before
// anything is written there. A thumbnail that cannot be read is skipped (the PSP plays the
// movie without it) and named in the result. Runs on the calling thread; the callback is
// called on it too.
CopyResult CopyToPsp(const std::string& mountPath, const std::vector<CompletedMovie>& movies,
                     std::stop_token stop, const CopyProgressCallback& progress,
                     const CopyOptions& options = {});

// Free bytes for an unprivileged writer on the volume holding path; -1 when unknown.
int64_t FreeBytesAt(const std::string& path);
// "48.2 MB": a size for the user, with one decimal.
std::string SizeText(int64_t bytes);

// Copies the completed movies of a run to the stick at mountPath, which was `chosen` as it
// was when the run started (when given). Hands `printLine` a line whenever a file's
// percentage changes and the summary at the end.
CopyResult CopyRunToPsp(const std::string& mountPath, const std::vector<CompletedMovie>& movies,
                        std::stop_token stop,
                        const std::function<void(const std::string& line)>& printLine,
                        const std::optional<MountIdentity>& chosen = std::nullopt);

}  // namespace qm
