// The system's own YV12 scaler: a separable four-tap cubic in 16.16 fixed point that scales
// a picture into an inner rectangle of the output, one plane at a time.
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
// plain formula with the 20-row ring, kept as the yardstick for the faster ones.
enum class ResizerKernel { Reference, Scalar, Avx2 };

class Resizer {
 public:
  // Largest picture side served: keeps every 16.16 position inside 32 bits.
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

  int stepX() const { return stepX_; }
  int stepY() const { return stepY_; }
  int innerW() const { return innerW_; }
  int innerH() const { return innerH_; }
  const TapTable& tapsX() const { return tapsX_; }
  const TapTable& tapsY() const { return tapsY_; }

 private:
  Resizer() = default;
  bool buildColumnPlans();

  void scalePlaneReference(int plane, const PlanarImage& out, const ConstPlanarImage& in) const;
  void scalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                      bool avx2) const;
  void filterRowScalar(const uint8_t* in, int inWidth, uint8_t* out, int plane) const;

  int srcW_ = 0, srcH_ = 0;
  int outW_ = 0, outH_ = 0;
  int top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  int innerW_ = 0, innerH_ = 0;
  int stepX_ = 0, stepY_ = 0;
  TapTable tapsX_, tapsY_;

  // The reference kernel's 20 rows of outW bytes. The fast kernels keep their four rows
  // (ringRowBytes_ apart, with room for whole vectors) in fastRing_, and give each source
  // row edge pixels repeated on both sides in edgeRow_ so that no column needs clamping.
  std::unique_ptr<uint8_t[]> ring_;
  std::unique_ptr<uint8_t[]> fastRing_;
  size_t ringRowBytes_ = 0;
  std::unique_ptr<uint8_t[]> edgeRow_;

  // Filled once per plane kind (luma, chroma): where each output column's taps start and
  // how the vector kernel gathers and weighs them.
  struct ColumnPlan {
    int width = 0;                        // output columns
    int groups = 0;                       // groups of 8 columns
    bool shuffle = false;                 // each 4 columns' taps lie within 16 bytes
    std::unique_ptr<int32_t[]> base;      // per column, groups * 8
    std::unique_ptr<int32_t[]> laneBase;  // per 4 columns
    std::unique_ptr<uint8_t[]> masks;     // per group: 32 bytes for taps 0-1, 32 for 2-3
    std::unique_ptr<int16_t[]> taps;      // per group: 16 x (t0, t1), then 16 x (t2, t3)
  };
  ColumnPlan columns_[2];
};

}  // namespace qm
