// Describes decoded sound in the source's own terms and copies it out of FFmpeg's frames
// as it is: the decoder's sample format, rate and channels, planar or packed. Converting
// it for the movie is the engine's one conversion step.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg_handles.h"
#include "picture/media_types.h"

namespace qm {

class AudioBlockPacker {
 public:
  // False (and `error` says why) when the decoder reports no usable sample format, rate
  // or channel count.
  bool setup(const AVCodecContext* decoder, std::string& error);

  // The format the decoder announced; a frame may still come in another one.
  const AudioFormat& format() const { return format_; }

  // Makes ready to copy `frame`: false when it holds no sound or a format outside the
  // input limits (it is skipped).
  bool prepare(const AVFrame* frame);
  // Of the frame prepared last.
  const AudioFormat& frameFormat() const { return frameFormat_; }
  int32_t frameBytes() const { return frameBytes_; }
  // Writes the frame prepared last at `dst` (frameBytes() bytes), planes one after another.
  void write(const AVFrame* frame, uint8_t* dst) const;

 private:
  AudioFormat format_;
  AudioFormat frameFormat_;
  int32_t frameBytes_ = 0;
};

// The AudioFormat of sound in FFmpeg's terms; false when the sample format is not one
// decoders hand out or the sizes lie outside the input limits.
bool AudioFormatOf(int sampleFormat, int sampleRateHz, const AVChannelLayout& layout,
                   AudioFormat& out);

}  // namespace qm
