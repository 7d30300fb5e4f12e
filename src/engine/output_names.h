// The movie file names a run gives its inputs.
#pragma once

#include <set>
#include <string>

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

}  // namespace qm
