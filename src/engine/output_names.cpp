/*
 * Derives a movie's file name from its input, numbers it stem-2.mp4, stem-3.mp4 and so on when the
 * name is taken, and creates the file exclusively on disk. Names are compared in lower case, so
 * OutputNamer's set and FreeMovieName treat Film.mp4 and film.MP4 as one name. ClaimOutputFile
 * walks the same numbered series against the folder itself, where O_EXCL settles the race with
 * other processes.
 */
#include "engine/output_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace qm {

std::string MovieNameFor(const std::string& inputFileName) {
  const size_t slash = inputFileName.find_last_of('/');
  const std::string base =
      slash == std::string::npos ? inputFileName : inputFileName.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  // The last extension is replaced by .mp4, but a leading dot counts as part of the name:
  // "a/b.c.avi" gives "b.c.mp4" and ".hidden" gives ".hidden.mp4".
  return (dot != std::string::npos && dot > 0 ? base.substr(0, dot) : base) + ".mp4";
}

std::string LowerCaseName(std::string name) {
  // Going through unsigned char keeps tolower defined for bytes above 127.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

namespace {

// More numbered names than any folder of movies holds; beyond it something is wrong.
constexpr int kMaxNameAttempts = 10000;

// The n-th name of the series `name`, stem-2.mp4, stem-3.mp4 ... (n = 1 is `name` itself).
std::string NumberedMovieName(const std::string& name, int n) {
  if (n < 2) return name;
  // The extension check ignores case, so Film.MP4 numbers as Film-2.mp4; a name without .mp4 keeps
  // its whole text as the stem.
  const bool hasExtension =
      name.size() >= 4 && LowerCaseName(name.substr(name.size() - 4)) == ".mp4";
  const std::string stem = hasExtension ? name.substr(0, name.size() - 4) : name;
  return stem + "-" + std::to_string(n) + ".mp4";
}

}  // namespace

std::string FreeMovieName(const std::string& name, const std::set<std::string>& taken) {
  std::string candidate = name;
  // Numbering starts at 2 because n = 1 is the name itself; the loop has no cap and ends once a
  // candidate is missing from taken.
  for (int n = 2; taken.count(LowerCaseName(candidate)) != 0; ++n)
    candidate = NumberedMovieName(name, n);
  return candidate;
}

void OutputNamer::reserve(const std::string& movieName) {
  taken_.insert(LowerCaseName(movieName));
}

std::string OutputNamer::next(const std::string& inputPath) {
  const std::string name = FreeMovieName(MovieNameFor(inputPath), taken_);
  // Recorded so that a later input with the same stem gets the next number within this run.
  taken_.insert(LowerCaseName(name));
  return name;
}

bool ClaimOutputFile(const std::string& desiredPath, ClaimedOutput& claimed, JobFailure& failure) {
  auto refuse = [&failure](const std::string& path, int errorNumber) {
    failure = {
        WriteFailureCode(errorNumber) == FailureCode::DiskFull ? FailureCode::DiskFull
                                                               : FailureCode::OutputNotWritable,
        "the movie cannot be created in its folder", ErrnoDetail("creating " + path, errorNumber)};
    return false;
  };
  const size_t slash = desiredPath.find_last_of('/');
  // The folder keeps its trailing slash so that it can be prefixed directly; a path without a
  // slash leaves the folder empty, which means the current directory.
  const std::string folder = slash == std::string::npos ? "" : desiredPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? desiredPath : desiredPath.substr(slash + 1);
  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    const std::string path = folder + NumberedMovieName(name, n);
    // O_EXCL makes the open fail with EEXIST when the name exists, so two runs cannot claim the
    // same file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::FILE* file = fdopen(fd, "wb");
      if (!file) {
        const int errorNumber = errno;
        close(fd);
        // The empty file just created is removed, so a failed claim leaves nothing behind.
        unlink(path.c_str());
        return refuse(path, errorNumber);
      }
      claimed.path = path;
      claimed.file.reset(file);
      return true;
    }
    // Only EEXIST moves on to the next number; any other error ends the claim at once.
    if (errno != EEXIST) return refuse(path, errno);
  }
  failure = {FailureCode::OutputNotWritable, "no free name is left for the movie in its folder",
             "creating " + desiredPath + ": " + std::to_string(kMaxNameAttempts) +
                 " numbered names are taken"};
  return false;
}

}  // namespace qm
