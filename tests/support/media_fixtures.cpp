/*
 * Helpers for tests that drive external tools: a self-removing temporary folder, a shell runner
 * that captures output and exit status, and a scoped environment variable. It also holds ffmpeg
 * and ffprobe wrappers over that runner, and whole-file byte input and output.
 */
#include "support/media_fixtures.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace qm::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the X's in place.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qmtest-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

int RunCommand(const std::string& command, std::string* output) {
  struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
  };
  // stderr joins the pipe, so failures print their messages into the captured text.
  std::unique_ptr<FILE, PipeCloser> pipe(popen((command + " 2>&1").c_str(), "r"));
  if (!pipe) return -1;
  std::string text;
  std::array<char, 4096> chunk{};
  size_t n = 0;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) text.append(chunk.data(), n);
  // pclose gives the exit status, so the pipe is closed here rather than by its owner.
  int status = pclose(pipe.release());
  if (output) *output = text;
  // A command that did not exit normally reports -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

EnvVar::EnvVar(const std::string& name, const std::optional<std::string>& value) : name_(name) {
  // The old value is kept so the destructor restores an unset variable as unset, not empty.
  if (const char* old = std::getenv(name.c_str())) old_ = old;
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

EnvVar::~EnvVar() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

bool Ffmpeg(const std::string& args) {
  const std::string command = "ffmpeg -nostdin -y -v error " + args;
  std::string out;
  // Output is shown only on failure.
  if (RunCommand(command, &out) == 0) return true;
  std::cerr << "failed: " << command << "\n" << out;
  return false;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Probe(const std::string& path, const std::string& entry, const std::string& stream) {
  std::string out;
  std::string select = stream.empty() ? "" : " -select_streams " + stream;
  // The exit status is ignored; a failed probe returns the first line of its error text.
  RunCommand("ffprobe -v error" + select + " -show_entries " + entry +
                 " -of default=noprint_wrappers=1:nokey=1 '" + path + "'",
             &out);
  // Some containers (MPEG-TS) list a stream again under its program: keep the first line.
  out = out.substr(0, out.find_first_of("\r\n"));
  return out;
}

std::string DecodeErrors(const std::string& path) {
  std::string out;
  RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -", &out);
  return out;
}

}  // namespace qm::test
