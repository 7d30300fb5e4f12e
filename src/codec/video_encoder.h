// What the worker asks of a video encoder: pictures in, samples out in decoding order.
#pragma once

#include <cstdint>
#include <span>

namespace qm {

// One sample. `bytes` is empty when the encoder has nothing to write for the picture just
// given (it may be holding pictures back); it points into the encoder and stays valid until
// its next encode() or drain(). Times count frame durations from the first picture:
// `decodeFrame` rises by one per sample, `presentationFrame` is when its picture is shown,
// never before `decodeFrame` (the first samples of a stream with B-frames are shown a frame
// or two after they are decoded).
struct EncodedFrame {
  std::span<const uint8_t> bytes;
  bool keyFrame = false;
  int64_t presentationFrame = 0;
  int64_t decodeFrame = 0;
};

// An open encoder of one video stream (made open by the component factory, closed by its
// destruction). An encoder that looks ahead or reorders pictures (B-frames) returns
// samples later than their pictures came in; drain() then gives the ones it still holds
// once the last picture is in.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Encodes one picture in the size and pixel format the encoder was opened for. False
  // when the picture is too short or the library failed on it (`frame` is then empty);
  // the stream can go on with the next picture.
  virtual bool encode(std::span<const uint8_t> picture, EncodedFrame& frame) = 0;

  // After the last picture: true with the next sample still held back, false when none is
  // left (or the library failed; the stream ends there).
  virtual bool drain(EncodedFrame& frame) {
    frame = {};
    return false;
  }

  // What a player needs before the first sample: SPS then PPS behind 4-byte start codes
  // (H.264), or the video-object-layer header (MPEG-4 Part 2, known once the first picture
  // is encoded). Empty while unknown.
  virtual std::span<const uint8_t> decoderConfig() const = 0;
};

}  // namespace qm
