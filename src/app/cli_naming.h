#pragma once

#include <set>
#include <string>

namespace qm {

// Output file names of one run: the input's name with ".mp4"; a name already given in
// this run gets "-2", "-3", ... so that clip.avi and clip.mkv never overwrite each other.
class OutputNamer {
 public:
  std::string next(const std::string& inputPath);

 private:
  std::set<std::string> used_;
};

}  // namespace qm
