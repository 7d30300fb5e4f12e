// H.264 video through libx264: Baseline (level 1.3, or 2.1 at full screen; CAVLC, no
// B-frames), or Main at full screen (CABAC, B-frames), one slice, the effort of the job's
// quality level, the level's rate ceiling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "codec/encoder_params.h"
#include "codec/video_encoder.h"

struct SwsContext;

namespace qm {

class X264VideoEncoder final : public VideoEncoder {
  struct OpenKey {
    explicit OpenKey() = default;
  };

 public:
  // The encoder for `params`, or nullptr with `error` saying why.
  static std::unique_ptr<X264VideoEncoder> open(const VideoEncoderParams& params,
                                                std::string& error);

  explicit X264VideoEncoder(OpenKey) {}
  ~X264VideoEncoder() override;
  X264VideoEncoder(const X264VideoEncoder&) = delete;
  X264VideoEncoder& operator=(const X264VideoEncoder&) = delete;

  bool encode(std::span<const uint8_t> picture, EncodedFrame& frame) override;
  bool drain(EncodedFrame& frame) override;
  std::span<const uint8_t> decoderConfig() const override { return header_; }

  // The parameters handed to the library; for checks and tests.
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

  bool start(const VideoEncoderParams& params, std::string& error);
  bool setParameters(const VideoEncoderParams& params, std::string& error);
  bool storeHeaders(std::string& error);
  bool copyPicture(std::span<const uint8_t> picture);
  // Packs the units of one encoded picture into the sample.
  void takeSample(const x264_nal_t* nals, int nalCount, const x264_picture_t& encoded,
                  EncodedFrame& frame);

  // Declared before the library's handles: the library keeps a pointer to the file name
  // until it is closed.
  std::string statsFile_;
  x264_param_t param_{};
  std::vector<uint8_t> header_;  // SPS then PPS, each behind a 4-byte start code
  // The current picture's sample. Left uninitialised: only the pages samples reach are
  // ever touched.
  std::unique_ptr<uint8_t[]> sample_;
  size_t sampleCapacity_ = 0;
  x264_picture_t picture_{};
  std::unique_ptr<x264_picture_t, PictureCleaner> pictureOwner_;
  // Packed pictures are brought to 4:2:0 here: libx264 would otherwise keep 4:2:2 or 4:4:4
  // and leave the Baseline profile.
  std::unique_ptr<SwsContext, SwsFreer> toYuv420_;
  std::unique_ptr<x264_t, EncoderCloser> encoder_;
  PixelFormat pixelFormat_ = PixelFormat::YV12;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t nextPts_ = 0;     // pictures given to the library
  int64_t samplesOut_ = 0;  // samples taken from it
  // The second of two passes: how many pictures the first pass's statistics describe (-1:
  // no limit). The library has no statistics for a picture past them and cannot place it.
  int64_t statsPictures_ = -1;
};

}  // namespace qm
