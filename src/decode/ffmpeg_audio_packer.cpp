/*
 * Turns FFmpeg's description of decoded sound into an AudioFormat and copies one decoded frame
 * into a single buffer. setup() checks the decoder's format once. prepare() must run on each frame
 * before write(), since write() uses the frameFormat_ and frameBytes_ it sets.
 */
#include "decode/ffmpeg_audio_packer.h"

#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "picture/input_limits.h"

namespace qm {
namespace {

// Bits of the speaker positions the fold-down knows; FFmpeg's other bits (wide, surround
// direct, downmix channels) name none of them.
constexpr uint64_t kNamedSpeakerBits = 0x3FFFF;

// The speakers of `layout`: its own when it names them in FFmpeg's native order,
// otherwise those of FFmpeg's default layout for its channel count.
uint64_t ChannelMaskOf(const AVChannelLayout& layout) {
  // The native mask is trusted but cut to the speaker bits the fold-down names.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask & kNamedSpeakerBits;
  AVChannelLayout standard{};
  // Other orders fall back to FFmpeg's default for the channel count; a default that is not native
  // yields an empty mask.
  av_channel_layout_default(&standard, layout.nb_channels);
  const uint64_t mask =
      standard.order == AV_CHANNEL_ORDER_NATIVE ? standard.u.mask & kNamedSpeakerBits : 0;
  av_channel_layout_uninit(&standard);
  return mask;
}

bool SampleFormatOf(AVSampleFormat format, SampleFormat& out) {
  // Planar and packed forms map to one SampleFormat; planarity is kept apart in
  // AudioFormat.planar.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      out = SampleFormat::U8;
      return true;
    case AV_SAMPLE_FMT_S16:
      out = SampleFormat::S16;
      return true;
    case AV_SAMPLE_FMT_S32:
      out = SampleFormat::S32;
      return true;
    case AV_SAMPLE_FMT_S64:
      out = SampleFormat::S64;
      return true;
    case AV_SAMPLE_FMT_FLT:
      out = SampleFormat::Float;
      return true;
    case AV_SAMPLE_FMT_DBL:
      out = SampleFormat::Double;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool AudioFormatOf(int sampleFormat, int sampleRateHz, const AVChannelLayout& layout,
                   AudioFormat& out) {
  const auto format = static_cast<AVSampleFormat>(sampleFormat);
  const int channels = layout.nb_channels;
  AudioFormat result;
  // A bad format, a channel count or rate outside the input limits, or a zero value leaves `out`
  // untouched and returns false.
  if (!SampleFormatOf(format, result.sampleFormat) || channels <= 0 ||
      channels > kMaxInputChannels || sampleRateHz <= 0 || sampleRateHz > kMaxInputSampleRateHz) {
    return false;
  }
  result.planar = av_sample_fmt_is_planar(format) != 0;
  result.channels = channels;
  result.sampleRateHz = sampleRateHz;
  result.channelMask = ChannelMaskOf(layout);
  out = result;
  return true;
}

bool AudioBlockPacker::setup(const AVCodecContext* decoder, std::string& error) {
  if (!AudioFormatOf(decoder->sample_fmt, decoder->sample_rate, decoder->ch_layout, format_)) {
    error = "the sound stream has no usable sample rate or channel count";
    return false;
  }
  return true;
}

bool AudioBlockPacker::prepare(const AVFrame* frame) {
  if (frame->nb_samples <= 0 ||
      !AudioFormatOf(frame->format, frame->sample_rate, frame->ch_layout, frameFormat_)) {
    return false;
  }
  // Done in 64 bits before the check: 1024 samples of stereo S16 (4-byte frames) give 4096 bytes.
  const int64_t bytes = int64_t{frame->nb_samples} * frameFormat_.frameBytes();
  if (bytes > std::numeric_limits<int32_t>::max() / 2) return false;
  frameBytes_ = static_cast<int32_t>(bytes);
  return true;
}

void AudioBlockPacker::write(const AVFrame* frame, uint8_t* dst) const {
  if (!frameFormat_.planar) {
    // Packed sound sits interleaved in the first plane, so one copy takes the whole frame.
    std::memcpy(dst, frame->extended_data[0], static_cast<size_t>(frameBytes_));
    return;
  }
  // Planes are laid one after another, channel by channel, not interleaved: 4096 bytes over 2
  // channels gives two 2048-byte planes.
  const size_t planeBytes = static_cast<size_t>(frameBytes_ / frameFormat_.channels);
  for (int channel = 0; channel < frameFormat_.channels; ++channel) {
    std::memcpy(dst + channel * planeBytes, frame->extended_data[channel], planeBytes);
  }
}

}  // namespace qm
