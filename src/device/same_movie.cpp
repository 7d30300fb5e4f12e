// Whether a movie is on the stick already.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "device/psp_copy.h"
#include "device/stick_files.h"

namespace qm {
namespace {

// The head and tail compared by SameMovieCheck::Ends; a file of at most 2 * kEndBytes (128 KB) is
// compared whole instead.
constexpr int64_t kEndBytes = 64 * 1024;
constexpr size_t kChunkBytes = size_t{1} << 20;

// Loops on pread until `size` bytes are read, retrying on EINTR; pread leaves the file offset
// untouched, so both files can be read at the same offsets. End of file (0) or an error gives
// false.
bool ReadAt(int fd, char* data, size_t size, int64_t offset) {
  size_t have = 0;
  while (have < size) {
    const ssize_t got =
        pread(fd, data + have, size - have, static_cast<off_t>(offset) + off_t(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<size_t>(got);
  }
  return true;
}

// The same `size` bytes from `offset` in both files.
bool SameRange(int a, int b, int64_t offset, int64_t size, std::vector<char>& bufferA,
               std::vector<char>& bufferB) {
  while (size > 0) {
    // A piece is at most one buffer: 300 KB with a 1 MB buffer is one piece, 3 MB is three.
    const size_t piece = static_cast<size_t>(std::min<int64_t>(size, int64_t(bufferA.size())));
    if (!ReadAt(a, bufferA.data(), piece, offset) || !ReadAt(b, bufferB.data(), piece, offset)) {
      return false;
    }
    if (!std::equal(bufferA.begin(), bufferA.begin() + static_cast<ptrdiff_t>(piece),
                    bufferB.begin())) {
      return false;
    }
    offset += static_cast<int64_t>(piece);
    size -= static_cast<int64_t>(piece);
  }
  return true;
}

}  // namespace

bool IsSameMovieOnStick(const std::string& localMovie, const std::string& stickFile,
                        SameMovieCheck check) {
  const int64_t size = stick::RegularFileSize(localMovie);
  if (size < 0 || stick::RegularFileSize(stickFile) != size) return false;
  stick::FileHandle local(open(localMovie.c_str(), O_RDONLY | O_CLOEXEC));
  stick::FileHandle onStick(open(stickFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (local.get() < 0 || onStick.get() < 0) return false;
  // The buffer is the smaller of 1 MB and the file size, and at least 1 byte. For two empty files
  // SameRange reads nothing and returns true.
  std::vector<char> a(
      static_cast<size_t>(std::min<int64_t>(kChunkBytes, std::max<int64_t>(size, 1))));
  std::vector<char> b(a.size());
  if (check == SameMovieCheck::Whole || size <= 2 * kEndBytes) {
    return SameRange(local.get(), onStick.get(), 0, size, a, b);
  }
  return SameRange(local.get(), onStick.get(), 0, kEndBytes, a, b) &&
         SameRange(local.get(), onStick.get(), size - kEndBytes, kEndBytes, a, b);
}

}  // namespace qm
