/*
 * Bytes collect in one 16 KiB block, which is written through the stream whenever it fills, at
 * tell and at endAtom. Atoms are written size-first: beginAtom records the offset and a zero size,
 * the caller writes the body, and endAtom seeks back to patch the real size and then returns to
 * the end, so the stream must be seekable. Failures never stop the byte writers; fail keeps the
 * first one for error(). The descriptor helpers encode MPEG-4 lengths in 7-bit groups.
 */
#include "mp4/output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm {

OutputBuffer::OutputBuffer(OutputStream& stream)
    : stream_(stream),
      storage_(std::make_unique_for_overwrite<uint8_t[]>(kCapacity)),
      start_(storage_.get()),
      end_(storage_.get() + kCapacity),
      cur_(storage_.get()) {}

// Short counts (zero or positive) and a bare -1 become -EIO; later failures never replace the
// first.
void OutputBuffer::fail(int64_t result) {
  // -1 means "packet refused" to the writer's callers; a write error must never read so.
  if (error_ == 0) error_ = result < 0 && result != -1 ? static_cast<int>(result) : -EIO;
}

void OutputBuffer::putByte(uint32_t b) {
  *cur_++ = static_cast<uint8_t>(b);
  // Flushing as soon as the block fills keeps room for the next byte, so cur_ never starts a write
  // at end_.
  if (cur_ >= end_) flush();
}

void OutputBuffer::putBytes(const uint8_t* data, int64_t size) {
  while (size > 0) {
    int64_t room = end_ - cur_;
    int64_t piece = std::min(room, size);
    std::memcpy(cur_, data, static_cast<size_t>(piece));
    cur_ += piece;
    data += piece;
    size -= piece;
    if (cur_ >= end_) flush();
  }
}

void OutputBuffer::putBe16(uint32_t v) {
  putByte(v >> 8);
  putByte(v);
}

void OutputBuffer::putBe32(uint32_t v) {
  putByte(v >> 24);
  putByte(v >> 16);
  putByte(v >> 8);
  putByte(v);
}

void OutputBuffer::putBe64(uint64_t v) {
  putBe32(static_cast<uint32_t>(v >> 32));
  putBe32(static_cast<uint32_t>(v));
}

void OutputBuffer::putLe32(uint32_t v) {
  putByte(v);
  putByte(v >> 8);
  putByte(v >> 16);
  putByte(v >> 24);
}

void OutputBuffer::putTag(const char* tag) {
  while (*tag) putByte(static_cast<uint8_t>(*tag++));
}

void OutputBuffer::flush() {
  if (cur_ > start_) {
    size_t size = static_cast<size_t>(cur_ - start_);
    int64_t written = stream_.write(start_, size);
    // A short count is as much a failure as a negative one: the file lacks bytes.
    if (written != static_cast<int64_t>(size)) fail(written);
  }
  // The block is emptied even after a failed write, so writing can carry on at consistent
  // positions.
  cur_ = start_;
}

int64_t OutputBuffer::tell() {
  flush();
  int64_t pos = stream_.tell();
  if (pos < 0) {
    fail(pos);
    // A failed tell yields 0; error() carries the failure.
    return 0;
  }
  return pos;
}

void OutputBuffer::seek(int64_t pos) {
  int result = stream_.seek(pos);
  // A seek that went nowhere would patch sizes into the wrong bytes.
  if (result < 0) fail(result);
}

int64_t OutputBuffer::beginAtom(const char* tag) {
  int64_t pos = tell();
  putBe32(0);
  putTag(tag);
  return pos;
}

int64_t OutputBuffer::endAtom(int64_t pos) {
  flush();
  int64_t now = tell();
  seek(pos);
  // Example: an atom begun at 100, with the end now at 132, gets size 32 written at offset 100,
  // and writing resumes at 132.
  putBe32(static_cast<uint32_t>(now - pos));
  flush();
  seek(now);
  return now - pos;
}

int LengthBytes(uint32_t len) {
  int n = 1;
  // Counts the non-zero 7-bit groups above the lowest: 127 needs 1 byte, 128 needs 2, 16384 needs
  // 3, at most 5.
  for (int k = 1; k < 5; ++k) {
    if ((len >> (7 * k)) != 0) ++n;
  }
  return n;
}

uint32_t DescriptorSize(uint32_t len) {
  return len + 1 + static_cast<uint32_t>(LengthBytes(len));
}

void PutDescriptor(OutputBuffer& out, uint8_t tag, uint32_t len) {
  int n = LengthBytes(len);
  out.putByte(tag);
  // Every group but the last carries the 0x80 continuation bit: a length of 200 becomes 0x81 0x48.
  for (int i = n - 1; i > 0; --i) out.putByte(((len >> (7 * i)) & 0x7F) | 0x80);
  out.putByte(len & 0x7F);
}

}  // namespace qm
