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

// A movie that was converted to its end, as its front end hands it to the copy.
struct CompletedMovie {
  std::string moviePath;  // its thumbnail lies beside it (ThumbnailPathOf)
  VideoCodec codec = VideoCodec::Mpeg4;
};

enum class CopyEnd { Completed, Canceled, Failed };

struct CopiedMovie {
  std::string moviePath;   // the local movie
  std::string targetPath;  // where it went on the stick
  bool thumbnailCopied = false;
};

struct CopyResult {
  CopyEnd end = CopyEnd::Completed;
  int moviesToCopy = 0;  // movies that were handed to the copy
  int moviesCopied = 0;  // movies that are complete on the stick (flushed to the device)
  std::vector<CopiedMovie> copied;
  // Thumbnails that could not be read, each with its reason; their movies were copied.
  std::vector<std::string> skippedThumbnails;
  std::string failedFile;  // kFailed: the local file being copied (or the folder that failed)
  std::string reason;      // kFailed: the system's reason, e.g. "No space left on device"
  std::string summary;     // one line for the status line or the console
};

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
};

// Copies each movie and its thumbnail, in the order given, to the stick mounted at
// mountPath. When the files do not fit into the volume's free space, nothing is written and
// the result names the files that do not fit. Each folder counts from 00001 upward for this
// call and takes the next number whose movie and thumbnail names are both free, so nothing
// on the stick is ever overwritten. The copy stops at the first failure or when a stop of
// `stop` is seen (before each file and between chunks); the movie being written then is
// removed. A stop asked before the call is honoured too. When the
// mount path no longer is the mount it was chosen as, the copy fails with the reason "the
// PSP was removed" before anything is written there. A thumbnail that cannot be read is
// skipped (the PSP plays the movie without it) and named in the result. Runs on the calling
// thread; the callback is called on it too.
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
