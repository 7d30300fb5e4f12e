/*
 * Converts PCM blocks of a supported layout, rate and sample format into interleaved signed 16-bit
 * frames through libswresample. open() checks channel counts and rates against the input and
 * encoder limits. It then builds a downmix matrix from the source's speakers and sets it on a
 * context built from default layouts. convert() feeds each block's planes to swr_convert and
 * reports the bytes written. SliceOf picks a range of frames out of a block without copying
 * samples.
 */
#include "engine/swr_audio_resampler.h"

#include <algorithm>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "codec/output_limits.h"
#include "engine/downmix_matrix.h"
#include "picture/input_limits.h"

namespace qm {

namespace {

AVSampleFormat AvSampleFormatOf(const AudioFormat& format) {
  AVSampleFormat packed = AV_SAMPLE_FMT_NONE;
  switch (format.sampleFormat) {
    case SampleFormat::U8:
      packed = AV_SAMPLE_FMT_U8;
      break;
    case SampleFormat::S16:
      packed = AV_SAMPLE_FMT_S16;
      break;
    case SampleFormat::S32:
      packed = AV_SAMPLE_FMT_S32;
      break;
    case SampleFormat::S64:
      packed = AV_SAMPLE_FMT_S64;
      break;
    case SampleFormat::Float:
      packed = AV_SAMPLE_FMT_FLT;
      break;
    case SampleFormat::Double:
      packed = AV_SAMPLE_FMT_DBL;
      break;
  }
  // Planar sources map to the planar variant, e.g. Float with planar set becomes
  // AV_SAMPLE_FMT_FLTP.
  return format.planar ? av_get_planar_sample_fmt(packed) : packed;
}

}  // namespace

PcmBlock SliceOf(const AudioFormat& format, const PcmBlock& block, int64_t first, int64_t count) {
  PcmBlock slice = block;
  // In a planar block each plane advances by one sample per frame, so data moves by first ×
  // bytesPerSample. The other planes follow through the copied planeBytes. Packed data moves by
  // whole frames.
  const int64_t step = format.planar ? format.bytesPerSample() : format.frameBytes();
  slice.data = block.data + first * step;
  slice.frames = count;
  return slice;
}

void SwrAudioResampler::SwrFreer::operator()(SwrContext* context) const {
  // swr_free takes the pointer's address and nulls only this local copy.
  swr_free(&context);
}

bool SwrAudioResampler::open(const AudioFormat& source, int outChannels, int outRateHz) {
  // The previous context is dropped first, so after a failed open convert() returns 0.
  swr_.reset();
  error_.clear();
  if (source.channels < 1 || source.channels > kMaxInputChannels || outChannels < 1 ||
      outChannels > kMaxEncodedChannels) {
    error_ = "audio conversion: " + std::to_string(source.channels) + " to " +
             std::to_string(outChannels) + " channels is not supported";
    return false;
  }
  if (source.sampleRateHz < kMinInputSampleRateHz || source.sampleRateHz > kMaxInputSampleRateHz ||
      outRateHz < kMinInputSampleRateHz || outRateHz > kMaxInputSampleRateHz) {
    error_ = "audio conversion: unsupported sample rate";
    return false;
  }

  // Mono and stereo are taken as their usual speakers whatever the stream says.
  const uint32_t mask = source.channels > 2 ? static_cast<uint32_t>(source.channelMask) : 0;
  const std::vector<double> matrix =
      BuildDownmixMatrix(SpeakerPositions(mask, source.channels), outChannels);

  AVChannelLayout inLayout{};
  AVChannelLayout outLayout{};
  // The layouts carry only channel counts; the routing of speakers comes from the matrix.
  av_channel_layout_default(&inLayout, source.channels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* context = nullptr;
  const int allocated =
      swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S16, outRateHz, &inLayout,
                          AvSampleFormatOf(source), source.sampleRateHz, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  // The context is owned before any check, so each failure path below frees it.
  swr_.reset(context);
  // The matrix must be set before swr_init. Its stride of source.channels gives each output
  // channel a row with one weight per input channel.
  if (allocated < 0 || !swr_ || swr_set_matrix(swr_.get(), matrix.data(), source.channels) < 0 ||
      swr_init(swr_.get()) < 0) {
    error_ = "audio conversion: the resampler refused the conversion";
    swr_.reset();
    return false;
  }
  source_ = source;
  outChannels_ = outChannels;
  return true;
}

int SwrAudioResampler::convert(uint8_t* out, int capacity, const PcmBlock& in) {
  if (!swr_ || out == nullptr || capacity <= 0) return 0;
  // Output is always interleaved S16, 2 bytes per channel. For stereo that is 4 bytes a frame, so
  // a capacity of 4096 asks for up to 1024 frames.
  const int outFrameBytes = outChannels_ * 2;
  const int frames =
      in.data != nullptr
          ? static_cast<int>(std::clamp<int64_t>(in.frames, 0, std::numeric_limits<int>::max()))
          : 0;
  // A non-null input, even of 0 frames, asks only for what is buffered; null would end
  // the stream.
  static const uint8_t kNothing = 0;
  // This is sized for the most channels open() accepts.
  const uint8_t* planes[kMaxInputChannels];
  const int planeCount = source_.planar ? source_.channels : 1;
  for (int plane = 0; plane < planeCount; ++plane) {
    // With no frames, every plane points at one byte so the input stays non-null.
    planes[plane] = frames > 0 ? in.data + plane * in.planeBytes : &kNothing;
  }
  uint8_t* outPlanes[1] = {out};
  const int produced = swr_convert(swr_.get(), outPlanes, capacity / outFrameBytes, planes, frames);
  // The result is -1 on a library error, otherwise the bytes written.
  return produced < 0 ? -1 : produced * outFrameBytes;
}

}  // namespace qm
