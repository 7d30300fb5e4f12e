/*
 * Test clips are made by running the ffmpeg command line inside a temporary folder. The
 * constructor creates a unique folder, make runs ffmpeg at most once per successful name, and the
 * destructor removes the folder with everything in it. The file helpers read or write a whole file
 * as raw bytes.
 */
#include "media_clips.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qm::test {

ClipFolder::ClipFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-source-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer in place. On failure folder_ stays empty, so make
  // returns "" and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
}

ClipFolder::~ClipFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string ClipFolder::make(const std::string& name, const std::string& args) {
  const std::string out = path(name);
  // A name already made returns its path without running ffmpeg again. A failed name is never
  // recorded, so a later call tries again.
  if (std::find(made_.begin(), made_.end(), name) != made_.end()) return out;
  // Only the output path is single-quoted for the shell, so the caller must quote anything inside
  // args.
  if (folder_.empty() || !runFfmpeg(args + " '" + out + "'")) return "";
  made_.push_back(name);
  return out;
}

bool runFfmpeg(const std::string& args) {
  // -y overwrites an existing output, and -nostdin keeps ffmpeg from waiting on terminal input.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qm::test
