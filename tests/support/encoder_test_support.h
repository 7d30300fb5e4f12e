// Test helpers of the encoder tests: raw clips made with the ffmpeg command line, and
// libavcodec decoders that read back what the adapters produce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "support/media_fixtures.h"

namespace qm::enctest {

using test::TempDir;

// `frames` pictures of the lavfi `graph` as YV12 (Y, then V, then U) frames laid end to end.
inline std::vector<uint8_t> MakeYv12Clip(const TempDir& dir, const std::string& graph, int width,
                                         int height, int frames) {
  const std::string clip = dir.file("clip.yuv");
  if (!test::Ffmpeg("-f lavfi -i \"" + graph + "\" -frames:v " + std::to_string(frames) + " -s " +
                    std::to_string(width) + "x" + std::to_string(height) +
                    " -pix_fmt yuv420p -f rawvideo " + clip)) {
    return {};
  }
  std::vector<uint8_t> i420 = test::ReadBytes(clip);
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t frameBytes = luma * 3 / 2;
  for (size_t at = 0; at + frameBytes <= i420.size(); at += frameBytes) {
    std::swap_ranges(i420.begin() + at + luma, i420.begin() + at + luma + luma / 4,
                     i420.begin() + at + luma + luma / 4);
  }
  return i420;
}

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct DecodedPicture {
  AVPictureType type = AV_PICTURE_TYPE_NONE;
  bool key = false;
  int width = 0;
  int height = 0;
};

// A libavcodec decoder fed one sample at a time.
class Decoder {
 public:
  Decoder(AVCodecID id, const std::vector<uint8_t>& extradata) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) return;
    context_.reset(avcodec_alloc_context3(codec));
    if (!extradata.empty()) {
      context_->extradata =
          static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      std::memcpy(context_->extradata, extradata.data(), extradata.size());
      context_->extradata_size = static_cast<int>(extradata.size());
    }
    context_->thread_count = 1;
    if (avcodec_open2(context_.get(), codec, nullptr) < 0) context_.reset();
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
  }
  bool ok() const { return context_ != nullptr; }
  AVCodecContext* context() const { return context_.get(); }

  // Sends one sample (empty = end of stream) and collects what comes out; each decoded
  // frame goes to `onFrame`. Returns false on a decoding error.
  template <typename OnFrame>
  bool decode(const std::vector<uint8_t>& sample, OnFrame&& onFrame) {
    int sent = 0;
    if (sample.empty()) {
      sent = avcodec_send_packet(context_.get(), nullptr);
    } else {
      av_packet_unref(packet_.get());
      if (av_new_packet(packet_.get(), static_cast<int>(sample.size())) < 0) return false;
      std::memcpy(packet_->data, sample.data(), sample.size());
      sent = avcodec_send_packet(context_.get(), packet_.get());
    }
    if (sent < 0) return false;
    for (;;) {
      const int got = avcodec_receive_frame(context_.get(), frame_.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return false;
      onFrame(*frame_);
      av_frame_unref(frame_.get());
    }
  }

 private:
  std::unique_ptr<AVCodecContext, CodecContextFree> context_;
  std::unique_ptr<AVFrame, FrameFree> frame_;
  std::unique_ptr<AVPacket, PacketFree> packet_;
};

// Whether `pattern` occurs anywhere in `data`.
inline bool Contains(const std::vector<uint8_t>& data, std::initializer_list<uint8_t> pattern) {
  return std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) != data.end();
}

}  // namespace qm::enctest

namespace qm::enctest {

// Splits a run of 4-byte big-endian length-prefixed units; false when the run is malformed.
inline bool SplitLengthPrefixed(const uint8_t* data, size_t size,
                                std::vector<std::vector<uint8_t>>& units) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 4) return false;
    const size_t length = (size_t{data[at]} << 24) | (size_t{data[at + 1]} << 16) |
                          (size_t{data[at + 2]} << 8) | data[at + 3];
    at += 4;
    if (length == 0 || length > size - at) return false;
    units.emplace_back(data + at, data + at + length);
    at += length;
  }
  return true;
}

// A picture of one colour in the given layout (BT.601 studio-range values for YUV).
struct Colour {
  uint8_t r, g, b;
  uint8_t y, u, v;
};

}  // namespace qm::enctest

#include "picture/media_types.h"

namespace qm::enctest {

inline std::vector<uint8_t> SolidPicture(PixelFormat format, int width, int height,
                                         const Colour& c) {
  std::vector<uint8_t> picture(static_cast<size_t>(FrameSizeOf(format, width, height)));
  const size_t pixels = static_cast<size_t>(width) * height;
  switch (format) {
    case PixelFormat::YV12:
      std::fill_n(picture.begin(), pixels, c.y);
      std::fill_n(picture.begin() + pixels, pixels / 4, c.v);
      std::fill_n(picture.begin() + pixels + pixels / 4, pixels / 4, c.u);
      break;
    case PixelFormat::YUY2:
      for (size_t i = 0; i < pixels / 2; ++i) {
        picture[4 * i] = c.y;
        picture[4 * i + 1] = c.u;
        picture[4 * i + 2] = c.y;
        picture[4 * i + 3] = c.v;
      }
      break;
    case PixelFormat::RGB32:
      for (size_t i = 0; i < pixels; ++i) {
        picture[4 * i] = c.b;
        picture[4 * i + 1] = c.g;
        picture[4 * i + 2] = c.r;
        picture[4 * i + 3] = 0;
      }
      break;
    case PixelFormat::RGB24:
      for (size_t i = 0; i < pixels; ++i) {
        picture[3 * i] = c.b;
        picture[3 * i + 1] = c.g;
        picture[3 * i + 2] = c.r;
      }
      break;
  }
  return picture;
}

inline const char* FormatName(PixelFormat format) {
  switch (format) {
    case PixelFormat::YV12:
      return "YV12";
    case PixelFormat::YUY2:
      return "YUY2";
    case PixelFormat::RGB32:
      return "RGB32";
    case PixelFormat::RGB24:
      return "RGB24";
  }
  return "?";
}

// Pure red in BT.601 studio range.
inline constexpr Colour kRed{255, 0, 0, 81, 90, 240};

}  // namespace qm::enctest

#include <cmath>

namespace qm::enctest {

inline constexpr double kPi = 3.14159265358979323846;

// Interleaved 16-bit sine on the channels marked in `channelOn`, silence on the others.
inline std::vector<int16_t> SineS16(int frames, int channels, int rateHz, double frequencyHz,
                                    double amplitude, uint32_t channelOn = ~0u) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double value = amplitude * std::sin(2 * kPi * frequencyHz * i / rateHz);
    for (int c = 0; c < channels; ++c) {
      samples[static_cast<size_t>(i) * channels + c] =
          (channelOn >> c) & 1 ? static_cast<int16_t>(std::lround(value * 32767)) : 0;
    }
  }
  return samples;
}

// Amplitude of the `frequencyHz` component of `x` (Goertzel over the whole span).
inline double ToneAmplitude(const std::vector<double>& x, int rateHz, double frequencyHz) {
  if (x.empty()) return 0;
  const double w = 2 * kPi * frequencyHz / rateHz;
  double re = 0;
  double im = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    re += x[n] * std::cos(w * n);
    im -= x[n] * std::sin(w * n);
  }
  return 2 * std::sqrt(re * re + im * im) / x.size();
}

inline double Rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / x.size());
}

// One channel of interleaved 16-bit PCM, scaled to [-1, 1), from frame `from` on.
inline std::vector<double> ChannelOf(const std::vector<int16_t>& pcm, int channels, int channel,
                                     size_t from = 0, size_t count = SIZE_MAX) {
  std::vector<double> out;
  const size_t frames = pcm.size() / channels;
  for (size_t i = from; i < frames && out.size() < count; ++i) {
    out.push_back(pcm[i * channels + channel] / 32768.0);
  }
  return out;
}

}  // namespace qm::enctest
