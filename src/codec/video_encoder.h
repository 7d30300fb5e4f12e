// What the worker asks of a video encoder: one converted picture in, at most one sample out.
#pragma once

#include <cstdint>
#include <span>

namespace qm {

// One picture's sample. `bytes` is empty when the encoder has nothing to write for the
// picture; it points into the encoder and stays valid until its next encode().
struct EncodedFrame {
  std::span<const uint8_t> bytes;
  bool keyFrame = false;
};

// An open encoder of one video stream (made open by the component factory, closed by its
// destruction). Both libraries are set up without B-frames or lookahead, so every picture
// comes out at once and nothing waits to be drained at the end of the stream.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Encodes one picture in the size and pixel format the encoder was opened for. False
  // when the picture is too short or the library failed on it (`frame` is then empty);
  // the stream can go on with the next picture.
  virtual bool encode(std::span<const uint8_t> picture, EncodedFrame& frame) = 0;

  // What a player needs before the first sample: SPS then PPS behind 4-byte start codes
  // (H.264), or the video-object-layer header (MPEG-4 Part 2, known once the first picture
  // is encoded). Empty while unknown.
  virtual std::span<const uint8_t> decoderConfig() const = 0;
};

}  // namespace qm
