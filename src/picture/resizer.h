// The system's own YV12 scaler: a separable filter (cubic enlarging, Lanczos reducing) in
// fixed point that scales a picture into an inner rectangle of the output, one plane at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/input_limits.h"
#include "picture/tap_table.h"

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
// plain formula, kept as the yardstick for the faster ones. Avx512 is Avx2 with the vertical
// taps 64 columns at a time.
enum class ResizerKernel { Reference, Scalar, Avx2, Avx512 };

// Geometry: pixel centres map onto pixel centres, so that a picture keeps its place
// whatever the scale (output pixel x samples source position (x + 1/2) * srcW / innerW -
// 1/2). Chroma is sited as in MPEG-2 and H.264 video: horizontally on the even luma
// columns, vertically between the luma rows. Arithmetic: each output row is first filtered
// vertically from the source rows its taps reach, into 16-bit values with 6 fractional bits,
// and that row is then filtered horizontally into the output, both rounded to nearest; equal
// sizes copy every pixel unchanged. Vertical first: a reduction then filters across only as
// many rows as the output has, and the vertical taps run over whole rows of neighbouring
// bytes, the cheaper of the two.
class Resizer {
 public:
  // Largest picture side served: keeps every fixed-point position inside 64 bits' worth of
  // products and every sum inside 32 bits.
  static constexpr int kMaxSide = kMaxPictureSide;

  // Null for sizes it cannot serve: a side below 1 (input below 2, whose chroma plane would be
  // empty) or above kMaxSide, negative margins, margins that leave no inner rectangle, or a
  // failed allocation.
  static std::unique_ptr<Resizer> create(int outW, int outH, int srcW, int srcH, int top,
                                         int bottom, int left, int right);

  ~Resizer();
  Resizer(const Resizer&) = delete;
  Resizer& operator=(const Resizer&) = delete;

  // Scales the three planes of `in` (srcW x srcH) into the inner rectangle of `out`
  // (outW x outH); nothing outside the rectangle is written.
  void scale(const PlanarImage& out, const ConstPlanarImage& in) const;
  void scale(const PlanarImage& out, const ConstPlanarImage& in, ResizerKernel kernel) const;

  static bool kernelAvailable(ResizerKernel kernel);
  static ResizerKernel bestKernel();

  // Source pixels per output pixel in 16.16 fixed point.
  int stepX() const { return stepX_; }
  int stepY() const { return stepY_; }
  int innerW() const { return innerW_; }
  int innerH() const { return innerH_; }
  const TapTable& tapsX() const { return tapsX_; }
  const TapTable& tapsY() const { return tapsY_; }

  // Where output column x (row y) of a plane reads: its first tap's source index (before
  // clamping to the plane) and the phase of its taps. `chroma` selects the chroma planes.
  int firstColumn(bool chroma, int x) const { return columns_[chroma].first[x]; }
  int columnPhase(bool chroma, int x) const { return columns_[chroma].phase[x]; }
  int firstRow(bool chroma, int y) const { return rows_[chroma].first[y]; }
  int rowPhase(bool chroma, int y) const { return rows_[chroma].phase[y]; }

 private:
  Resizer() = default;
  bool plan();

  void scalePlaneReference(int plane, const PlanarImage& out, const ConstPlanarImage& in) const;
  void scalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                      ResizerKernel kernel) const;
  void blendRowsScalar(const uint8_t* const* rows, const int16_t* taps, int16_t* out,
                       int width) const;
  void filterColumnsScalar(const int16_t* in, uint8_t* out, int plane) const;

  int srcW_ = 0, srcH_ = 0;
  int outW_ = 0, outH_ = 0;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int innerW_ = 0, innerH_ = 0;
  int stepX_ = 0, stepY_ = 0;
  TapTable tapsX_, tapsY_;
  int paddedTapsX_ = 8;  // tapsX_.count rounded up to whole groups of 8

  // Per plane kind (luma, chroma) and axis: each output column's or row's first tap and
  // phase. Columns also carry their taps, zero-padded to paddedTapsX_, one after the other.
  struct AxisPlan {
    int size = 0;
    std::unique_ptr<int32_t[]> first;
    std::unique_ptr<uint8_t[]> phase;
  };
  AxisPlan columns_[2];
  AxisPlan rows_[2];
  std::unique_ptr<int16_t[]> columnTaps_[2];

  // The vertically filtered row: the reference kernel's in referenceRow_; the fast kernels'
  // in edgeRow_, after edgeBefore_ values and with its edge values repeated on both sides, so
  // that no column needs clamping.
  std::unique_ptr<int16_t[]> referenceRow_;
  std::unique_ptr<int16_t[]> edgeRow_;
  int edgeBefore_ = 0;
};

}  // namespace qm
