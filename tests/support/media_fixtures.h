// Test media made at test time with the ffmpeg command line, and temporary folders.
#pragma once

#include <cstdint>
#include <optional>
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

// Sets (or, with nullopt, removes) an environment variable for its lifetime; the old
// value comes back at destruction.
class EnvVar {
 public:
  EnvVar(const std::string& name, const std::optional<std::string>& value);
  ~EnvVar();
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs `ffmpeg -nostdin -y -v error <args>`; true when it succeeded. The output file is part
// of args. On failure the command and what it printed go to stderr, so the test log shows why.
bool Ffmpeg(const std::string& args);

// The whole content of a file (empty when it cannot be read).
std::vector<uint8_t> ReadBytes(const std::string& path);
// Replaces the file's content with `bytes`.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The first value ffprobe prints for one entry, e.g. ("stream=codec_name", "v:0").
std::string Probe(const std::string& path, const std::string& entry, const std::string& stream);

// What decoding the whole file prints at level "error" (empty when it decodes cleanly).
std::string DecodeErrors(const std::string& path);

}  // namespace qm::test
