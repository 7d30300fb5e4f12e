/*
 * Turns decoded FFmpeg audio frames into the interleaved 16-bit PCM that the audio connection
 * carries. setup fixes the connection's format once, from the decoder's rate, channel count and
 * speaker layout. convert then either passes an S16 frame of matching rate and channel count
 * straight through, or runs it through a libswresample context. configureResampler builds that
 * context and rebuilds it only when the incoming sample format, rate or channel count changes.
 * Resampled bytes stay in a buffer the packer owns until the next call.
 */
#include "source/ffmpeg_audio_packer.h"

#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace qm {
namespace {

constexpr int kMaxChannels = 32;
constexpr int kMaxRateHz = 768000;
// Bits of the named speaker positions of the extensible wave form.
constexpr uint64_t kWaveSpeakerBits = 0x3FFFF;

// The layout of `channels` channels the connection uses: the decoder's own when it names
// its speakers, otherwise FFmpeg's default for that count.
void connectionLayout(const AVChannelLayout& decoderLayout, int channels, AVChannelLayout& out) {
  // Only a native-order layout with exactly `channels` entries is kept; custom or unspecified
  // orders take FFmpeg's default layout for that count.
  if (decoderLayout.order == AV_CHANNEL_ORDER_NATIVE && decoderLayout.nb_channels == channels) {
    av_channel_layout_copy(&out, &decoderLayout);
  } else {
    av_channel_layout_default(&out, channels);
  }
}

}  // namespace

uint32_t channelMaskOf(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) {
    // Native bits beyond the wave form's speaker positions are dropped from the mask.
    return static_cast<uint32_t>(layout.u.mask & kWaveSpeakerBits);
  }
  AVChannelLayout standard{};
  av_channel_layout_default(&standard, layout.nb_channels);
  // The mask is 0 when FFmpeg has no native default layout for that channel count.
  const uint32_t mask = standard.order == AV_CHANNEL_ORDER_NATIVE
                            ? static_cast<uint32_t>(standard.u.mask & kWaveSpeakerBits)
                            : 0;
  av_channel_layout_uninit(&standard);
  return mask;
}

AudioBlockPacker::~AudioBlockPacker() {
  av_channel_layout_uninit(&layout_);
}

bool AudioBlockPacker::setup(const AVCodecContext* decoder, std::string& error) {
  const int channels = decoder->ch_layout.nb_channels;
  const int rateHz = decoder->sample_rate;
  // These bounds keep the casts below in range: 32 channels fit the 16-bit channel and blockAlign
  // fields, and 768000 Hz times 64 bytes per frame fits avgBytesPerSec.
  if (channels <= 0 || channels > kMaxChannels || rateHz <= 0 || rateHz > kMaxRateHz) {
    error = "the sound stream has no usable sample rate or channel count";
    return false;
  }
  // Releases the layout of any earlier setup before a new one is written over it.
  av_channel_layout_uninit(&layout_);
  connectionLayout(decoder->ch_layout, channels, layout_);

  format_ = WaveFormat{};
  format_.channels = static_cast<uint16_t>(channels);
  format_.samplesPerSec = static_cast<uint32_t>(rateHz);
  format_.bitsPerSample = 16;
  // Each channel takes two bytes: 6 channels at 48000 Hz give a blockAlign of 12 and
  // avgBytesPerSec of 576000.
  format_.blockAlign = static_cast<uint16_t>(2 * channels);
  format_.avgBytesPerSec = format_.samplesPerSec * format_.blockAlign;
  if (channels > 2) {
    format_.formatTag = kWaveFormatExtensible;
    format_.validBitsPerSample = 16;
    format_.channelMask = channelMaskOf(layout_);
  } else {
    format_.formatTag = kWaveFormatPcm;
  }
  return true;
}

bool AudioBlockPacker::configureResampler(const AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  if (resampler_ && frame->format == inputFormat_ && frame->sample_rate == inputRateHz_ &&
      channels == inputChannels_) {
    return true;
  }
  resampler_.reset();
  // Cleared before any failure, so the next frame never matches a discarded context and a new one
  // is tried.
  inputFormat_ = -1;
  if (channels <= 0 || channels > kMaxChannels || frame->sample_rate <= 0 ||
      frame->sample_rate > kMaxRateHz) {
    return false;
  }
  // Same channel count: the channels are taken as they are, never remixed.
  AVChannelLayout inputLayout{};
  if (channels == format_.channels) {
    av_channel_layout_copy(&inputLayout, &layout_);
  } else {
    // With a different count, the context remixes from the frame's layout into the connection's
    // layout.
    connectionLayout(frame->ch_layout, channels, inputLayout);
  }
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(
      &raw, &layout_, AV_SAMPLE_FMT_S16, static_cast<int>(format_.samplesPerSec), &inputLayout,
      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  SwrContextPtr resampler(raw);
  av_channel_layout_uninit(&inputLayout);
  if (made < 0 || swr_init(resampler.get()) < 0) return false;
  // Only a context that initialised is kept, and the input it was made for becomes the key for
  // reusing it.
  resampler_ = std::move(resampler);
  inputFormat_ = frame->format;
  inputRateHz_ = frame->sample_rate;
  inputChannels_ = channels;
  return true;
}

int32_t AudioBlockPacker::convert(const AVFrame* frame) {
  if (frame->nb_samples <= 0) return -1;
  const int64_t blockAlign = format_.blockAlign;
  if (frame->format == AV_SAMPLE_FMT_S16 && frame->ch_layout.nb_channels == format_.channels &&
      frame->sample_rate == static_cast<int>(format_.samplesPerSec)) {
    const int64_t bytes = frame->nb_samples * blockAlign;
    // Lengths above half the int32 range are refused; 1024 stereo samples give 4096 bytes.
    if (bytes > std::numeric_limits<int32_t>::max() / 2) return -1;
    data_ = frame->data[0];
    return static_cast<int32_t>(bytes);
  }
  if (!configureResampler(frame)) return -1;
  // This is an upper bound on output for this input plus what the resampler still holds, so the
  // buffer is sized to fit it.
  const int capacitySamples = swr_get_out_samples(resampler_.get(), frame->nb_samples);
  if (capacitySamples <= 0) return -1;
  const int64_t capacityBytes = capacitySamples * blockAlign;
  if (capacityBytes > std::numeric_limits<int32_t>::max() / 2) return -1;
  try {
    if (converted_.size() < static_cast<size_t>(capacityBytes)) {
      converted_.resize(static_cast<size_t>(capacityBytes));
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  uint8_t* out[1] = {converted_.data()};
  const int produced =
      swr_convert(resampler_.get(), out, capacitySamples,
                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  // produced can be 0 while the resampler buffers input, and that returns a length of 0 rather
  // than -1.
  if (produced < 0) return -1;
  data_ = converted_.data();
  return static_cast<int32_t>(produced * blockAlign);
}

}  // namespace qm
