#include "decode/polling_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm {
namespace {

constexpr int kBufferBytes = 64 * 1024;
// How long one wait for data lasts before a stop is looked for again.
constexpr int kPollPeriodMs = 50;

}  // namespace

bool NeedsPollingInput(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::unique_ptr<PollingInput> PollingInput::open(const std::string& path,
                                                 const AVIOInterruptCB& interrupt,
                                                 std::string& error) {
  // Without O_NONBLOCK, opening a pipe waits until something opens its other end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "\"" + path + "\" cannot be opened (" + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<PollingInput> input(new PollingInput(fd, interrupt));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer != nullptr) {
    input->context_ = avio_alloc_context(buffer, kBufferBytes, 0, input.get(), &PollingInput::read,
                                         nullptr, nullptr);
  }
  if (input->context_ == nullptr) {
    av_free(buffer);
    error = "out of memory while opening \"" + path + "\"";
    return nullptr;
  }
  input->context_->seekable = 0;
  return input;
}

PollingInput::~PollingInput() {
  if (context_ != nullptr) {
    av_freep(&context_->buffer);
    avio_context_free(&context_);
  }
  ::close(fd_);
}

int PollingInput::read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<PollingInput*>(opaque);
  for (;;) {
    if (self->interrupt_.callback != nullptr &&
        self->interrupt_.callback(self->interrupt_.opaque)) {
      return AVERROR_EXIT;
    }
    // A pipe nobody has opened for writing yet reports nothing here (no hang-up either), so
    // a converter started before its writer waits for it.
    pollfd wanted{self->fd_, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, kPollPeriodMs);
    if (ready < 0 && errno != EINTR) return AVERROR(errno);
    if (ready <= 0) continue;
    const ssize_t got = ::read(self->fd_, buffer, static_cast<size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return AVERROR_EOF;  // the writer has gone
    if (errno != EAGAIN && errno != EINTR) return AVERROR(errno);
  }
}

}  // namespace qm
