// The one conversion of decoded sound for the movie: from the source's own format to
// 16-bit interleaved PCM at the output rate and channel count.
#pragma once

#include <cstdint>

#include "picture/media_types.h"

namespace qm {

// A run of sound in a source format: `frames` sample frames from `data`. In a planar
// format channel c's samples start at data + c * planeBytes.
struct PcmBlock {
  const uint8_t* data = nullptr;
  int64_t frames = 0;
  int64_t planeBytes = 0;
};

// The frames [first, first + count) of `block`, which is in `format`.
PcmBlock SliceOf(const AudioFormat& format, const PcmBlock& block, int64_t first, int64_t count);

class AudioResampler {
 public:
  virtual ~AudioResampler() = default;
  // False when this conversion cannot be made; a second call starts over for a new source
  // format.
  virtual bool open(const AudioFormat& source, int outChannels, int outRateHz) = 0;
  // Converts `in`, never writing more than `capacity` bytes; returns the bytes written,
  // or -1 when the library refused the block.
  // Output that does not fit stays inside and comes first on the next call; an empty
  // block asks for that alone.
  virtual int convert(uint8_t* out, int capacity, const PcmBlock& in) = 0;
};

}  // namespace qm
