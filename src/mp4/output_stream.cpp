#include "mp4/output_stream.h"

#include <cerrno>
#include <cstdio>

namespace qm {
namespace {

int NegativeErrno() {
  return errno > 0 ? -errno : -EIO;
}

}  // namespace

StdioOutputStream::StdioOutputStream(FilePtr file) : file_(std::move(file)) {
  if (file_) std::setvbuf(file_.get(), nullptr, _IONBF, 0);
}

int64_t StdioOutputStream::write(const uint8_t* data, size_t size) {
  if (!file_) return -EBADF;
  errno = 0;
  size_t written = std::fwrite(data, 1, size, file_.get());
  // A device that took part of the bytes says why it refused the rest (a full disk): that
  // reason is worth more to the user than the count.
  if (written < size && (written == 0 || errno != 0)) return NegativeErrno();
  return static_cast<int64_t>(written);
}

int64_t StdioOutputStream::tell() {
  if (!file_) return -EBADF;
  errno = 0;
  off_t pos = ftello(file_.get());
  return pos < 0 ? NegativeErrno() : static_cast<int64_t>(pos);
}

int StdioOutputStream::seek(int64_t pos) {
  if (!file_) return -EBADF;
  errno = 0;
  return fseeko(file_.get(), static_cast<off_t>(pos), SEEK_SET) == 0 ? 0 : NegativeErrno();
}

}  // namespace qm
