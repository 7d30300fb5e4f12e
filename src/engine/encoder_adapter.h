// The encoder interface shared by the two video adapters and the AAC adapter.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job_params.h"

namespace qm {

class EncoderAdapter {
 public:
  virtual ~EncoderAdapter() = default;

  virtual int Prepare() = 0;  // 0 or -1
  virtual void Close() = 0;
  // Video adapters take VideoJobParams, the audio adapter AudioJobParams; the other
  // overload fails. 0 or -1 (lastError() then says why).
  virtual int Open(const VideoJobParams&) { return -1; }
  virtual int Open(const AudioJobParams&) { return -1; }
  // Encodes `inBytes` of input into `out` (at most `capacity` bytes). Video: one frame,
  // keyFrame set for a key frame. Audio: returns a run of records, each a 16-bit length in
  // machine byte order followed by one AAC frame; keyFrame is not touched.
  // Returns the bytes written (0 = nothing to write yet), negative on a library error.
  virtual int Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity,
                     bool& keyFrame) = 0;
  // Drains what the encoder still holds at the end of the stream, in Encode's output form.
  // Call repeatedly until it returns 0.
  virtual int Flush(uint8_t* /*out*/, int /*capacity*/) { return 0; }
  // The decoder configuration (VOL header, SPS+PPS in start-code form, AudioSpecificConfig);
  // returns its size and points `bytes` at it (owned by the adapter).
  virtual int GetDecoderConfig(const uint8_t*& bytes) = 0;
  // Samples per channel per Encode call for the audio adapter (1024 for AAC); 0 for video.
  virtual int samplesPerChannel() const { return 0; }

  const std::string& lastError() const { return error_; }

 protected:
  std::string error_;
};

}  // namespace qm
