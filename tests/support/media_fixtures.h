// Test media made at test time with the ffmpeg command line, and temporary folders.
#pragma once

#include <string>
#include <vector>

namespace qm::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a shell command; returns its exit status and, when wanted, what it printed
// (stdout and stderr together).
int RunCommand(const std::string& command, std::string* output = nullptr);

// Runs `ffmpeg -y -v error <args>`; true when it succeeded. The output file is part of args.
bool Ffmpeg(const std::string& args);

// The first value ffprobe prints for one entry, e.g. ("stream=codec_name", "v:0").
std::string Probe(const std::string& path, const std::string& entry, const std::string& stream);

// What decoding the whole file prints at level "error" (empty when it decodes cleanly).
std::string DecodeErrors(const std::string& path);

}  // namespace qm::test
