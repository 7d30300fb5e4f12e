#include "engine/output_names.h"

#include <algorithm>
#include <cctype>

namespace qm {

std::string MovieNameFor(const std::string& inputFileName) {
  const size_t slash = inputFileName.find_last_of('/');
  const std::string base =
      slash == std::string::npos ? inputFileName : inputFileName.substr(slash + 1);
  const size_t dot = base.find_last_of('.');
  return (dot != std::string::npos && dot > 0 ? base.substr(0, dot) : base) + ".mp4";
}

std::string LowerCaseName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::string FreeMovieName(const std::string& name, const std::set<std::string>& taken) {
  const bool hasExtension =
      name.size() >= 4 && LowerCaseName(name.substr(name.size() - 4)) == ".mp4";
  const std::string stem = hasExtension ? name.substr(0, name.size() - 4) : name;
  std::string candidate = name;
  for (int n = 2; taken.count(LowerCaseName(candidate)) != 0; ++n)
    candidate = stem + "-" + std::to_string(n) + ".mp4";
  return candidate;
}

std::string OutputNamer::next(const std::string& inputPath) {
  const std::string name = FreeMovieName(MovieNameFor(inputPath), taken_);
  taken_.insert(LowerCaseName(name));
  return name;
}

}  // namespace qm
