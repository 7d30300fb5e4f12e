// MPEG-4 Part 2 (Simple Profile, level 3, or 4a at full screen) video through libxvidcore.
#pragma once

#include <xvid.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder_params.h"
#include "codec/video_encoder.h"

namespace qm {

// The effort ladder, one entry per QualityLevel ("None" .. "Ultra High").
inline constexpr int kMpeg4QualityLevels = 7;
extern const int kMotionPresets[kMpeg4QualityLevels];
extern const int kVopPresets[kMpeg4QualityLevels];

class XvidVideoEncoder final : public VideoEncoder {
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  // The encoder for `params`, or nullptr with `error` saying why.
  static std::unique_ptr<XvidVideoEncoder> open(const VideoEncoderParams& params,
                                                std::string& error);

  explicit XvidVideoEncoder(OpenKey) {}
  ~XvidVideoEncoder() override;
  XvidVideoEncoder(const XvidVideoEncoder&) = delete;
  XvidVideoEncoder& operator=(const XvidVideoEncoder&) = delete;

  bool encode(std::span<const uint8_t> picture, EncodedFrame& frame) override;
  std::span<const uint8_t> decoderConfig() const override { return decoderConfig_; }

  // The key-frame interval the encoder was created with (frames); for checks and tests.
  int maxKeyInterval() const { return maxKeyInterval_; }

 private:
  struct HandleCloser {
    void operator()(void* handle) const;
  };

  bool start(const VideoEncoderParams& params, std::string& error);
  void captureDecoderConfig(std::span<const uint8_t> sample);

  // The plug-in records and the file name outlive the handle: the two-pass plug-ins keep
  // pointers into them until the encoder is destroyed.
  std::string statsFile_;
  xvid_plugin_single_t single_{};
  xvid_plugin_2pass1_t pass1_{};
  xvid_plugin_2pass2_t pass2_{};
  std::unique_ptr<void, HandleCloser> handle_;
  int32_t quality_ = 0;
  std::vector<uint8_t> decoderConfig_;
  bool configCaptured_ = false;
  // The current picture's sample. Left uninitialised: only the pages samples reach are
  // ever touched.
  std::unique_ptr<uint8_t[]> sample_;
  size_t sampleCapacity_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  PixelFormat pixelFormat_ = PixelFormat::YV12;
  int maxKeyInterval_ = 0;
  int64_t framesOut_ = 0;
};

}  // namespace qm
