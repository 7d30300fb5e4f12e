// Brings decoded sound into the audio connection's layout: interleaved 16-bit PCM at the
// decoder's rate and channel count, more than two channels in the extensible form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/ffmpeg_handles.h"
#include "source/media_types.h"

namespace qm {

class AudioBlockPacker {
 public:
  ~AudioBlockPacker();

  // False (and `error` says why) when the decoder reports no usable rate or channel count.
  bool setup(const AVCodecContext* decoder, std::string& error);

  const WaveFormat& format() const { return format_; }

  // Converts one decoded frame. Returns its length in bytes (data() holds it until the next
  // call), or -1 when the frame cannot be converted (it is skipped).
  int32_t convert(const AVFrame* frame);
  const uint8_t* data() const { return data_; }

 private:
  bool configureResampler(const AVFrame* frame);

  WaveFormat format_;
  AVChannelLayout layout_{};  // of the connection
  SwrContextPtr resampler_;
  // What the resampler was set up for; a change mid-stream sets it up again.
  int inputFormat_ = -1;
  int inputRateHz_ = 0;
  int inputChannels_ = 0;
  std::vector<uint8_t> converted_;  // grows to the largest block seen, then stays
  const uint8_t* data_ = nullptr;
};

// Speaker mask of a channel layout in the extensible wave form (FFmpeg's native channel
// bits are the same speaker positions); the default layout's mask when the order is not
// native.
uint32_t channelMaskOf(const AVChannelLayout& layout);

}  // namespace qm
