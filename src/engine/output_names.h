// The movie file names a run gives its inputs.
#pragma once

#include <set>
#include <string>

#include "mp4/mp4_writer.h"

namespace qm {

// The input's file name with its last extension replaced by ".mp4" ("clip.avi" and "clip"
// both give "clip.mp4").
std::string MovieNameFor(const std::string& inputFileName);

// `name`, or name with -2, -3 ... before its ".mp4", whichever no earlier movie of the run
// has taken. Names are compared without regard to (ASCII) case, since the output folder
// may lie on a FAT volume. `taken` holds lower-case names.
std::string FreeMovieName(const std::string& name, const std::set<std::string>& taken);

std::string LowerCaseName(std::string name);

// Names the inputs of one run in order: the first clip.avi gets clip.mp4, a later clip.mkv
// clip-2.mp4, so that no movie of the run overwrites another.
class OutputNamer {
 public:
  std::string next(const std::string& inputPath);

 private:
  std::set<std::string> taken_;  // lower case
};

// A movie file this process created and owns: no other run writes to the same file.
struct ClaimedOutput {
  std::string path;  // the name actually taken
  FilePtr file;
};

// Creates `desiredPath` exclusively (O_EXCL), or when a file of that name exists - left by
// an earlier run or created a moment ago by another one - the first free name of
// FreeMovieName's series beside it. False (reason set) when the folder cannot take a new
// file.
bool ClaimOutputFile(const std::string& desiredPath, ClaimedOutput& claimed, std::string& reason);

}  // namespace qm
