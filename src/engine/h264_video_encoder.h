// H.264 Baseline (level 1.3, or 2.1 at full screen; CAVLC, no B-frames) video through
// libx264.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "engine/encoder_adapter.h"

struct SwsContext;

namespace qm {

class H264VideoEncoder final : public EncoderAdapter {
 public:
  static constexpr int kHeaderCapacity = 2048;

  H264VideoEncoder() = default;
  ~H264VideoEncoder() override { Close(); }
  H264VideoEncoder(const H264VideoEncoder&) = delete;
  H264VideoEncoder& operator=(const H264VideoEncoder&) = delete;

  int Prepare() override;
  void Close() override;
  int Open(const VideoJobParams& params) override;
  int Encode(const uint8_t* in, int inBytes, uint8_t* out, int capacity, bool& keyFrame) override;
  int GetDecoderConfig(const uint8_t*& bytes) override;

  // The parameters handed to the library (complete after Open); for checks and tests.
  const x264_param_t& params() const { return param_; }

 private:
  struct EncoderCloser {
    void operator()(x264_t* encoder) const { x264_encoder_close(encoder); }
  };
  struct PictureCleaner {
    void operator()(x264_picture_t* picture) const { x264_picture_clean(picture); }
  };
  struct SwsFreer {
    void operator()(SwsContext* context) const;
  };

  int copyPicture(const uint8_t* in, int inBytes);

  std::unique_ptr<x264_t, EncoderCloser> encoder_;
  x264_param_t param_{};
  bool prepared_ = false;
  std::vector<uint8_t> header_;  // SPS then PPS, each behind a 4-byte start code
  int headerUsed_ = 0;
  x264_picture_t picture_{};
  std::unique_ptr<x264_picture_t, PictureCleaner> pictureOwner_;
  // Packed pictures are brought to 4:2:0 here: libx264 would otherwise keep 4:2:2 or 4:4:4
  // and leave the Baseline profile.
  std::unique_ptr<SwsContext, SwsFreer> toYuv420_;
  PixelFormat pixelFormat_ = PixelFormat::YV12;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t nextPts_ = 0;
  std::string statsFile_;  // the library keeps a pointer to it
};

}  // namespace qm
