// What the worker asks of the sound encoder: PCM in, AAC frames out one at a time.
#pragma once

#include <cstdint>
#include <span>

namespace qm {

// An open encoder of one AAC stream (made open by the component factory, closed by its
// destruction). The worker's use:
//   while (encoder.encode(pcm, frame)) write(frame);   // for every run of sound
//   while (encoder.drain(frame)) write(frame);         // once, at the end of the stream
// A frame's bytes point into the encoder and stay valid until its next call.
class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;

  // Takes 16-bit interleaved PCM (machine byte order, the opened rate and channel count)
  // from the front of `pcm`, which is advanced past what was taken, until one frame is
  // encoded: true with `frame` set. False once `pcm` is used up; a partial frame stays
  // staged for the next call.
  virtual bool encode(std::span<const uint8_t>& pcm, std::span<const uint8_t>& frame) = 0;

  // End of the stream: hands out the staged partial frame (completed with silence), then
  // the frames the library still holds, one per call; false when none is left.
  virtual bool drain(std::span<const uint8_t>& frame) = 0;

  // The AudioSpecificConfig.
  virtual std::span<const uint8_t> decoderConfig() const = 0;

  // Samples per channel in every frame.
  virtual int samplesPerChannel() const = 0;
};

}  // namespace qm
