// The seekable byte sink under the movie writer's buffer. The file implementation is the
// only one the converter uses; tests put their own behind it to simulate failing writes
// and offsets beyond 4 GiB without touching a disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mp4/mp4_writer.h"

namespace qm {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Returns the bytes written (a short count means the device refused the rest) or a
  // negative errno value; the file implementation gives the errno whenever it has one.
  virtual int64_t write(const uint8_t* data, size_t size) = 0;
  // Current position, or a negative errno value.
  virtual int64_t tell() = 0;
  // Absolute positioning; 0 or a negative errno value.
  virtual int seek(int64_t pos) = 0;
};

// Owns the file. The stream is switched to unbuffered mode so that a failed write shows
// at the write that failed rather than at some later flush or at fclose.
class StdioOutputStream : public OutputStream {
 public:
  explicit StdioOutputStream(FilePtr file);
  int64_t write(const uint8_t* data, size_t size) override;
  int64_t tell() override;
  int seek(int64_t pos) override;

 private:
  FilePtr file_;
};

}  // namespace qm
