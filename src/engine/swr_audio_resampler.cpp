#include "engine/swr_audio_resampler.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "engine/downmix_matrix.h"

namespace qm {

namespace {

constexpr int kMaxChannels = 8;
constexpr uint32_t kMinRateHz = 1000;
constexpr uint32_t kMaxRateHz = 768000;

}  // namespace

void SwrAudioResampler::SwrFreer::operator()(SwrContext* context) const {
  swr_free(&context);
}

int SwrAudioResampler::Open(const WaveFormat& source, int outChannels, int outSampleRate) {
  Close();
  error_.clear();
  if (source.channels < 1 || source.channels > kMaxChannels || outChannels < 1 ||
      outChannels > kMaxChannels) {
    error_ = "audio conversion: " + std::to_string(source.channels) + " to " +
             std::to_string(outChannels) + " channels is not supported";
    return -1;
  }
  if (source.samplesPerSec < kMinRateHz || source.samplesPerSec > kMaxRateHz ||
      outSampleRate < static_cast<int>(kMinRateHz) ||
      outSampleRate > static_cast<int>(kMaxRateHz)) {
    error_ = "audio conversion: unsupported sample rate";
    return -1;
  }

  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  const int bytesPerSample = (source.bitsPerSample + 7) / 8;
  packed24_ = false;
  if (source.isFloat()) {
    if (source.bitsPerSample == 32) inFormat = AV_SAMPLE_FMT_FLT;
    if (source.bitsPerSample == 64) inFormat = AV_SAMPLE_FMT_DBL;
  } else {
    switch (bytesPerSample) {
      case 1:
        inFormat = AV_SAMPLE_FMT_U8;
        break;
      case 2:
        inFormat = AV_SAMPLE_FMT_S16;
        break;
      case 3:
        inFormat = AV_SAMPLE_FMT_S32;
        packed24_ = true;
        break;
      case 4:
        inFormat = AV_SAMPLE_FMT_S32;
        break;
      default:
        break;
    }
  }
  if (inFormat == AV_SAMPLE_FMT_NONE) {
    error_ = "audio conversion: " + std::to_string(source.bitsPerSample) +
             "-bit samples are not supported";
    return -1;
  }
  const int frameBytes = source.channels * bytesPerSample;
  if (source.blockAlign != 0 && source.blockAlign != frameBytes) {
    error_ = "audio conversion: the sound format is inconsistent (block of " +
             std::to_string(source.blockAlign) + " bytes for " + std::to_string(source.channels) +
             " channels of " + std::to_string(source.bitsPerSample) + " bits)";
    return -1;
  }

  const uint32_t mask = source.formatTag == kWaveFormatExtensible ? source.channelMask : 0;
  const std::vector<double> matrix =
      BuildDownmixMatrix(SpeakerPositions(mask, source.channels), outChannels);

  AVChannelLayout inLayout{};
  AVChannelLayout outLayout{};
  av_channel_layout_default(&inLayout, source.channels);
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* context = nullptr;
  const int allocated =
      swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S16, outSampleRate, &inLayout,
                          inFormat, static_cast<int>(source.samplesPerSec), 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  swr_.reset(context);
  if (allocated < 0 || !swr_ || swr_set_matrix(swr_.get(), matrix.data(), source.channels) < 0 ||
      swr_init(swr_.get()) < 0) {
    error_ = "audio conversion: the resampler refused the conversion";
    swr_.reset();
    return -1;
  }

  inChannels_ = source.channels;
  inBytesPerSample_ = bytesPerSample;
  inFrameBytes_ = frameBytes;
  outChannels_ = outChannels;
  partialBytes_ = 0;
  // One second of widened samples covers the chunks a source delivers; a larger chunk
  // grows it once.
  if (packed24_) widened_.assign(static_cast<size_t>(source.samplesPerSec) * inChannels_, 0);
  return 0;
}

int SwrAudioResampler::feed(const uint8_t* frames, int frameCount, uint8_t* out,
                            int outFrameCapacity) {
  const uint8_t* input = frames;
  if (packed24_ && frameCount > 0) {
    const size_t samples = static_cast<size_t>(frameCount) * inChannels_;
    if (widened_.size() < samples) widened_.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
      const uint8_t* s = frames + 3 * i;
      widened_[i] = static_cast<int32_t>((uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) |
                                         (uint32_t{s[2]} << 24));
    }
    input = reinterpret_cast<const uint8_t*>(widened_.data());
  }
  // A non-null input, even of 0 frames, asks only for what is buffered; null would end
  // the stream.
  static const uint8_t kNothing = 0;
  const uint8_t* inPlanes[1] = {frameCount > 0 ? input : &kNothing};
  uint8_t* outPlanes[1] = {out};
  const int produced = swr_convert(swr_.get(), outPlanes, outFrameCapacity, inPlanes, frameCount);
  return std::max(produced, 0);
}

int SwrAudioResampler::Convert(uint8_t* out, int capacity, const uint8_t* in, int inBytes) {
  if (!swr_ || out == nullptr || capacity <= 0) return 0;
  if (in == nullptr) inBytes = 0;
  const int outFrameBytes = outChannels_ * 2;
  int outFramesLeft = capacity / outFrameBytes;
  int produced = 0;

  // Complete a frame split across calls first.
  if (partialBytes_ > 0 && inBytes > 0) {
    const int take = std::min(inBytes, inFrameBytes_ - partialBytes_);
    std::memcpy(partialFrame_ + partialBytes_, in, take);
    partialBytes_ += take;
    in += take;
    inBytes -= take;
    if (partialBytes_ == inFrameBytes_) {
      const int n = feed(partialFrame_, 1, out, outFramesLeft);
      produced += n;
      outFramesLeft -= n;
      partialBytes_ = 0;
    }
  }
  const int wholeFrames = inBytes / inFrameBytes_;
  const int n =
      feed(in, wholeFrames, out + static_cast<int64_t>(produced) * outFrameBytes, outFramesLeft);
  produced += n;
  const int rest = inBytes - wholeFrames * inFrameBytes_;
  if (rest > 0) {
    std::memcpy(partialFrame_, in + static_cast<int64_t>(wholeFrames) * inFrameBytes_, rest);
    partialBytes_ = rest;
  }
  return produced * outFrameBytes;
}

void SwrAudioResampler::Close() {
  swr_.reset();
  widened_.clear();
  widened_.shrink_to_fit();
  partialBytes_ = 0;
  inChannels_ = inFrameBytes_ = inBytesPerSample_ = outChannels_ = 0;
  packed24_ = false;
}

}  // namespace qm
