/*
 * These helpers serve the device tests. The file and folder wrappers throw or return a marker
 * instead of error codes. The runner forks a child, moves it into a mount namespace of its own
 * with every mount private, runs the body there, and carries the body's message back to the parent
 * through a pipe. The body's returned string and the child's exit status are all the parent
 * learns, so a body reports only by returning text.
 */
#include "device_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::test {

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable or missing file gives "<missing>", so a test comparing contents fails with a
  // readable value instead of an exception.
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void MakeFolder(const std::string& path) {
  // EEXIST is accepted, so calling this on a folder that already exists is harmless.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + path);
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat, not stat: a symbolic link counts as existing even when its target does not.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code err;
  // The error_code overload makes a missing folder yield an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(path, err)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so names are sorted for comparison with ElementsAre.
  std::sort(names.begin(), names.end());
  return names;
}

std::string RunInPrivateMountNamespace(std::string (*body)(const std::string& folder),
                                       const std::string& folder) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::string("pipe failed: ") + std::strerror(errno);
  pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (child == 0) {
    close(pipeFds[0]);
    std::string message;
    if (unshare(CLONE_NEWNS) != 0) {
      message = std::string("SKIP: cannot make a private mount namespace (unshare: ") +
                std::strerror(errno) + "); run as root to test with real mounts";
    } else if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      message = std::string("SKIP: cannot make the mounts private: ") + std::strerror(errno);
    } else {
      message = body(folder);
    }
    size_t written = 0;
    // write may write only part of the buffer, so the loop continues from where it stopped; any
    // error ends it, and the parent then sees a truncated message.
    while (written < message.size()) {
      ssize_t put = write(pipeFds[1], message.data() + written, message.size() - written);
      if (put <= 0) break;
      written += static_cast<size_t>(put);
    }
    close(pipeFds[1]);
    _exit(0);  // no test-framework teardown in the child
  }
  // The parent closes its write end, so read reports end of file once the child has closed its
  // own.
  close(pipeFds[1]);
  std::string message;
  char buffer[512];
  for (;;) {
    ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // Reads interrupted by a signal are retried; end of file or any other error ends the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    message.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  // The child is reaped even if signals interrupt waitpid.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A crash or nonzero exit is reported even when the body's message was empty, so it never passes
  // as success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child process ended abnormally (status " + std::to_string(status) + ") " + message;
  }
  return message;
}

}  // namespace qm::test
