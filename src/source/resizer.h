// The system's own YV12 scaler: a separable four-tap cubic in 16.16 fixed point that scales
// a picture into an inner rectangle of the output, one plane at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "source/tap_table.h"

namespace qm {

// Plane pointers and strides in YV12 order: Y, V, U. Chroma planes have half the luma width
// and height. A negative stride walks the plane bottom-up.
struct PlanarImage {
  uint8_t* plane[3] = {};
  ptrdiff_t stride[3] = {};
};

struct ConstPlanarImage {
  const uint8_t* plane[3] = {};
  ptrdiff_t stride[3] = {};
};

// Which implementation runs the filter. Every kernel gives the same bytes; Reference is the
// plain formula with the 20-row ring, kept as the yardstick for the faster ones.
enum class ResizerKernel { Reference, Scalar, Avx2 };

class Resizer {
 public:
  // Largest picture side served: keeps every 16.16 position inside 32 bits.
  static constexpr int kMaxSide = 16384;

  // Null for sizes it cannot serve: a side below 1 (input below 2, whose chroma plane would be
  // empty) or above kMaxSide, negative margins, margins that leave no inner rectangle, or a
  // failed allocation.
  static std::unique_ptr<Resizer> Create(int outW, int outH, int srcW, int srcH, int top,
                                         int bottom, int left, int right);

  ~Resizer();
  Resizer(const Resizer&) = delete;
  Resizer& operator=(const Resizer&) = delete;

  // Scales the three planes of `in` (srcW x srcH) into the inner rectangle of `out`
  // (outW x outH); nothing outside the rectangle is written.
  void Scale(const PlanarImage& out, const ConstPlanarImage& in) const;
  void Scale(const PlanarImage& out, const ConstPlanarImage& in, ResizerKernel kernel) const;

  static bool KernelAvailable(ResizerKernel kernel);
  static ResizerKernel BestKernel();

  int stepX() const { return stepX_; }
  int stepY() const { return stepY_; }
  int innerW() const { return innerW_; }
  int innerH() const { return innerH_; }
  const TapTable& tapsX() const { return tapsX_; }
  const TapTable& tapsY() const { return tapsY_; }

 private:
  Resizer() = default;

  struct PlaneGeometry;
  void ScalePlaneReference(int plane, const PlanarImage& out, const ConstPlanarImage& in) const;
  void ScalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                      bool avx2) const;
  void FilterRowFast(const uint8_t* in, int inWidth, uint8_t* out, int outWidth, int vecBegin,
                     int vecEnd, bool avx2) const;

  int srcW_ = 0, srcH_ = 0;
  int outW_ = 0, outH_ = 0;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int innerW_ = 0, innerH_ = 0;
  int stepX_ = 0, stepY_ = 0;
  TapTable tapsX_, tapsY_;

  // The reference kernel's 20 rows of outW bytes; the fast kernels use its first four rows,
  // ringRowBytes_ apart.
  std::unique_ptr<uint8_t[]> ring_;
  size_t ringRowBytes_ = 0;

  // Per output column, filled once: the first source pixel of its four taps and the taps
  // themselves, linear (4 per column) and regrouped for the 8-wide multiply-add.
  std::unique_ptr<int32_t[]> columnBase_;
  std::unique_ptr<int16_t[]> columnTaps_;
  std::unique_ptr<int16_t[]> columnTapsGrouped_;
  // Columns [vecBegin, vecEnd) of each plane have all four taps inside the source row.
  int vecBegin_[2] = {}, vecEnd_[2] = {};
};

}  // namespace qm
