// Buffered big-endian byte output with atoms whose size is patched in afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mp4/output_stream.h"

namespace qm {

class OutputBuffer {
 public:
  static constexpr int32_t kCapacity = 16384;

  // The buffer writes through `stream` but never owns it.
  explicit OutputBuffer(OutputStream& stream);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void putByte(uint32_t b);
  void putBytes(const uint8_t* data, int64_t size);
  void putBe16(uint32_t v);
  void putBe32(uint32_t v);
  void putBe64(uint64_t v);
  // Only for four-character codes held with their first character in the low byte.
  void putLe32(uint32_t v);
  // The characters of `tag` without its terminator ("url " keeps its blank).
  void putTag(const char* tag);

  void flush();
  // Flushes, then the file position of the next byte.
  int64_t tell();
  // Callers flush first; the buffered bytes belong to the old position.
  void seek(int64_t pos);

  // Writes the size placeholder and the tag; returns the atom's file offset.
  int64_t beginAtom(const char* tag);
  // Patches the size of the atom that began at `pos` (low 32 bits) and returns it.
  int64_t endAtom(int64_t pos);

  // 0 while every write, seek and tell succeeded; otherwise the first failure's negative
  // errno value. The byte writers carry on after a failure so that the positions stay
  // consistent; the writer reports the error at the next packet and at the end.
  int error() const { return error_; }

 private:
  void fail(int64_t result);

  OutputStream& stream_;
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* start_;
  uint8_t* end_;
  uint8_t* cur_;
  int error_ = 0;
};

// The number of 7-bit groups an MPEG-4 descriptor length needs.
int LengthBytes(uint32_t len);
// Bytes of a whole descriptor with a payload of `len` bytes, tag included.
uint32_t DescriptorSize(uint32_t len);
// The tag and the length in the fewest bytes (no padding to four).
void PutDescriptor(OutputBuffer& out, uint8_t tag, uint32_t len);

}  // namespace qm
