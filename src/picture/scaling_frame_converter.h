// The frame converter: flips, pads, colour-converts and scales decoded pictures into
// output-size YV12 framed by black bars.
#pragma once

#include <cstdint>
#include <memory>

#include "picture/frame_converter.h"
#include "picture/input_limits.h"
#include "picture/media_types.h"
#include "picture/resizer.h"

namespace qm {

// YV12 pictures, in and out, are Y (W x H), then V, then U, each chroma plane (W/2) x (H/2)
// tightly packed; V starts at W*H and U at W*H*5/4 (YV12 pictures have even sizes). Odd-sized
// packed pictures are padded to multiples of 4 for the colour conversion; only the picture
// itself is scaled.
// Turning a picture upright costs no copy of its own when it is scaled: it is folded into the
// padding copy, XviD's bottom-up reading, or negative plane strides for the resizer. All
// buffers are allocated in setup(); convert() allocates nothing.
class ScalingFrameConverter final : public FrameConverter {
 public:
  // Largest picture side and buffer setup() accepts; anything larger is refused, not allocated.
  static constexpr int kMaxSide = Resizer::kMaxSide;
  static constexpr int64_t kMaxBufferBytes = kMaxFrameBytes;

  ScalingFrameConverter() = default;
  ~ScalingFrameConverter() override = default;
  ScalingFrameConverter(const ScalingFrameConverter&) = delete;
  ScalingFrameConverter& operator=(const ScalingFrameConverter&) = delete;

  int setup(const ConversionGeometry& geometry) override;
  int convert(const uint8_t* frame, int stride, const uint8_t*& out) override;

  // The scaler in use (null in pass-through or before setup()), and the working size it reads.
  const Resizer* resizer() const { return resizer_.get(); }
  int workWidth() const { return workW_; }
  int workHeight() const { return workH_; }

 private:
  struct Yv12Layout {
    int64_t chromaW = 0, chromaH = 0, vOffset = 0, uOffset = 0;
  };
  static Yv12Layout layoutOf(int64_t width, int64_t height);

  // Back to the state of a fresh converter, before each setup().
  void reset();

  void flipInto(uint8_t* dst, const uint8_t* frame, int stride) const;
  void padPacked(const uint8_t* frame, int stride) const;
  void fillPaddingOnce();

  std::unique_ptr<Resizer> resizer_;
  std::unique_ptr<uint8_t[]> output_;
  std::unique_ptr<uint8_t[]> converted_;
  std::unique_ptr<uint8_t[]> padded_;
  std::unique_ptr<uint8_t[]> flipped_;
  PlanarImage convertedPlanes_;
  PlanarImage outputImage_;

  int outW_ = 0, outH_ = 0;
  int workW_ = 0, workH_ = 0;
  int srcW_ = 0, srcH_ = 0;
  PixelFormat inputFormat_ = PixelFormat::YV12;
  int64_t frameBytes_ = 0;
  bool needColour_ = false;
  bool needScale_ = false;
  bool needPad_ = false;
  // A side so small that black padding would be a large share of the scaled picture (a
  // 1 x 1 picture would come out a sixteenth of its colour): its padding repeats the edge.
  bool repeatEdgeX_ = false;
  bool repeatEdgeY_ = false;
  bool needFlip_ = false;
  bool flip_ = false;
  bool configured_ = false;
};

}  // namespace qm
