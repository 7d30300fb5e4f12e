// MPEG-4 Part 2 (Simple Profile, level 3, or 4a at full screen) video through libxvidcore.
#pragma once

#include <xvid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/encoder_adapter.h"

namespace qm {

// The effort ladder indexed by VideoJobParams::quality (0 = "None" .. 6 = "Ultra High").
inline constexpr int kMpeg4QualityLevels = 7;
extern const int kMotionPresets[kMpeg4QualityLevels];
extern const int kVopPresets[kMpeg4QualityLevels];

class Mpeg4VideoEncoder final : public EncoderAdapter {
 public:
  Mpeg4VideoEncoder() = default;
  ~Mpeg4VideoEncoder() override { Close(); }
  Mpeg4VideoEncoder(const Mpeg4VideoEncoder&) = delete;
  Mpeg4VideoEncoder& operator=(const Mpeg4VideoEncoder&) = delete;

  int Prepare() override;
  void Close() override;
  int Open(const VideoJobParams& params) override;
  int Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity, bool& keyFrame) override;
  int GetDecoderConfig(const uint8_t*& bytes) override;

  // The key-frame interval the encoder was created with (frames); for checks and tests.
  int maxKeyInterval() const { return maxKeyInterval_; }

 private:
  struct HandleCloser {
    void operator()(void* handle) const;
  };
  using Handle = std::unique_ptr<void, HandleCloser>;

  void captureDecoderConfig(const uint8_t* frame, int frameBytes);

  int32_t quantizer_ = 0;  // the rate-control plug-in picks every frame's quantiser
  int32_t quality_ = 0;
  Handle handle_;
  std::vector<uint8_t> decoderConfig_;
  bool configCaptured_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  PixelFormat pixelFormat_ = PixelFormat::YV12;
  int maxKeyInterval_ = 0;
  // The plug-in records and the file name stay alive for the encoder's lifetime: the
  // two-pass plug-ins keep pointers into them.
  std::string statsFile_;
  xvid_plugin_single_t single_{};
  xvid_plugin_2pass1_t pass1_{};
  xvid_plugin_2pass2_t pass2_{};
};

}  // namespace qm
