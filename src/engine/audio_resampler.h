// Converts source PCM to 16-bit PCM at the output rate and channel count.
#pragma once

#include <cstdint>

#include "source/media_types.h"

namespace qm {

class AudioResampler {
 public:
  virtual ~AudioResampler() = default;
  // 0 = ready, -1 = failure.
  virtual int Open(const WaveFormat& source, int outChannels, int outSampleRate) = 0;
  // Converts `inBytes` of source PCM; never writes more than `capacity` bytes.
  // Returns the bytes of output produced.
  virtual int Convert(uint8_t* out, int capacity, const uint8_t* in, int inBytes) = 0;
  virtual void Close() = 0;
};

}  // namespace qm
