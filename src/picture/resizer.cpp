#include "picture/resizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/resizer_simd.h"

namespace qm {

namespace {

constexpr int kRingRows = 20;

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <typename T>
std::unique_ptr<T[]> AllocateArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Room around a source row copied into edgeRow_: the taps reach one pixel before the row
// and a few past it; the vector loads read whole 16-byte blocks.
constexpr int kEdgeBefore = 16;
constexpr int kEdgeAfter = 64;

bool SideOk(int side, int minimum) {
  return side >= minimum && side <= Resizer::kMaxSide;
}

}  // namespace

Resizer::~Resizer() = default;

std::unique_ptr<Resizer> Resizer::create(int outW, int outH, int srcW, int srcH, int top,
                                         int bottom, int left, int right) {
  if (!SideOk(outW, 1) || !SideOk(outH, 1) || !SideOk(srcW, 2) || !SideOk(srcH, 2)) return {};
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return {};
  const int64_t innerW = static_cast<int64_t>(outW) - left - right;
  const int64_t innerH = static_cast<int64_t>(outH) - top - bottom;
  if (innerW <= 0 || innerH <= 0) return {};

  std::unique_ptr<Resizer> r(new (std::nothrow) Resizer());
  if (!r) return {};
  r->srcW_ = srcW;
  r->srcH_ = srcH;
  r->outW_ = outW;
  r->outH_ = outH;
  r->top_ = top;
  r->bottom_ = bottom;
  r->left_ = left;
  r->right_ = right;
  r->innerW_ = static_cast<int>(innerW);
  r->innerH_ = static_cast<int>(innerH);
  r->stepX_ = static_cast<int>((srcW * 65536) / r->innerW_);
  r->stepY_ = static_cast<int>((srcH * 65536) / r->innerH_);
  r->tapsX_ = MakeTapTable(static_cast<double>(r->innerW_) / srcW);
  r->tapsY_ = MakeTapTable(static_cast<double>(r->innerH_) / srcH);

  r->ring_ = AllocateArray<uint8_t>(static_cast<size_t>(kRingRows) * outW);
  r->ringRowBytes_ = (static_cast<size_t>(r->innerW_) + 7) / 8 * 8 + 32;
  r->fastRing_ = AllocateArray<uint8_t>(4 * r->ringRowBytes_);
  r->edgeRow_ = AllocateArray<uint8_t>(static_cast<size_t>(srcW) + kEdgeBefore + kEdgeAfter);
  if (!r->ring_ || !r->fastRing_ || !r->edgeRow_ || !r->buildColumnPlans()) return {};
  return r;
}

bool Resizer::buildColumnPlans() {
  for (int h = 0; h < 2; ++h) {
    ColumnPlan& plan = columns_[h];
    plan.width = innerW_ >> h;
    if (plan.width <= 0) continue;
    plan.groups = (plan.width + 7) / 8;
    const size_t padded = static_cast<size_t>(plan.groups) * 8;
    plan.base = AllocateArray<int32_t>(padded);
    plan.laneBase = AllocateArray<int32_t>(padded / 4);
    plan.masks = AllocateArray<uint8_t>(padded * 8);
    plan.taps = AllocateArray<int16_t>(padded * 4);
    if (!plan.base || !plan.laneBase || !plan.masks || !plan.taps) return false;
    plan.shuffle = true;
    for (size_t x = 0; x < padded; ++x) {
      // Columns past the end of the row repeat the last one; their bytes land in the
      // ring's slack and are never read.
      const int column = static_cast<int>(std::min(x, static_cast<size_t>(plan.width - 1)));
      const int a = -0x10000 + column * stepX_;
      plan.base[x] = a >> 16;
      const int16_t* t = tapsX_.taps[(a >> 12) & 15];
      const size_t group = x / 8, lane = x % 8;
      plan.taps[group * 32 + lane * 2] = t[0];
      plan.taps[group * 32 + lane * 2 + 1] = t[1];
      plan.taps[group * 32 + 16 + lane * 2] = t[2];
      plan.taps[group * 32 + 16 + lane * 2 + 1] = t[3];
    }
    for (size_t x = 0; x < padded; ++x) {
      const int32_t laneBase = plan.base[x / 4 * 4];
      if (x % 4 == 0) plan.laneBase[x / 4] = laneBase;
      const int offset = plan.base[x] - laneBase;
      if (offset + 3 > 15) plan.shuffle = false;
      // Byte k of a 16-bit pair is the pixel, byte k + 1 zero (a set top bit clears it).
      uint8_t* m = &plan.masks[x / 8 * 64 + (x % 8) * 4];
      const uint8_t zero = 0x80;
      const uint8_t first = static_cast<uint8_t>(std::clamp(offset, 0, 12));
      const uint8_t pick01[4] = {first, zero, static_cast<uint8_t>(first + 1), zero};
      const uint8_t pick23[4] = {static_cast<uint8_t>(first + 2), zero,
                                 static_cast<uint8_t>(first + 3), zero};
      std::copy_n(pick01, 4, m);
      std::copy_n(pick23, 4, m + 32);
    }
  }
  return true;
}

bool Resizer::kernelAvailable(ResizerKernel kernel) {
  if (kernel == ResizerKernel::Avx2) {
    static const bool hasAvx2 = resizer_simd::CpuHasAvx2();
    return hasAvx2;
  }
  return true;
}

ResizerKernel Resizer::bestKernel() {
  return kernelAvailable(ResizerKernel::Avx2) ? ResizerKernel::Avx2 : ResizerKernel::Scalar;
}

void Resizer::scale(const PlanarImage& out, const ConstPlanarImage& in) const {
  scale(out, in, bestKernel());
}

void Resizer::scale(const PlanarImage& out, const ConstPlanarImage& in,
                    ResizerKernel kernel) const {
  if (!kernelAvailable(kernel)) kernel = ResizerKernel::Scalar;
  for (int plane = 0; plane < 3; ++plane) {
    if (kernel == ResizerKernel::Reference)
      scalePlaneReference(plane, out, in);
    else
      scalePlaneFast(plane, out, in, kernel == ResizerKernel::Avx2);
  }
}

// The formula as written: every input row up to the last one needed is filtered into the
// 20-row ring, whose slots 16..19 are mirrored into 0..3 so that the newest four rows always
// lie next to each other.
void Resizer::scalePlaneReference(int plane, const PlanarImage& out,
                                  const ConstPlanarImage& in) const {
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const int w = innerW_ >> h, n = innerH_ >> h;
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  uint8_t* ring = ring_.get();

  auto filterRow = [&](const uint8_t* row, uint8_t* into) {
    for (int x = 0; x < w; ++x) {
      const int a = -0x10000 + x * stepX_;
      const int base = a >> 16;
      const int16_t* c = tapsX_.taps[(a >> 12) & 15];
      int sum = 0;
      for (int k = 0; k < 4; ++k) sum += c[k] * row[std::clamp(base + k, 0, inWidth - 1)];
      into[x] = ClampByte(sum >> 8);
    }
  };

  int i = -2, j = 4, g = 0x20000;
  for (int y = 0; y < n; ++y) {
    while (i < (g >> 16)) {
      j = j == kRingRows - 1 ? 4 : j + 1;
      ++i;
      filterRow(src + std::clamp(i, 0, inHeight - 1) * srcStride, ring + j * w);
      if (j >= 16) std::memcpy(ring + (j - 16) * w, ring + j * w, static_cast<size_t>(w));
    }
    const int16_t* c = tapsY_.taps[(g >> 12) & 15];
    const uint8_t* r = ring + (j - 3) * w;
    uint8_t* o = dst + y * dstStride;
    for (int x = 0; x < w; ++x) {
      o[x] = ClampByte(
          (c[0] * r[x] + c[1] * r[x + w] + c[2] * r[x + 2 * w] + c[3] * r[x + 3 * w]) >> 8);
    }
    g += stepY_;
  }
}

void Resizer::filterRowScalar(const uint8_t* in, int inWidth, uint8_t* out, int plane) const {
  const int outWidth = columns_[plane == 0 ? 0 : 1].width;
  const int32_t* base = columns_[plane == 0 ? 0 : 1].base.get();
  for (int x = 0; x < outWidth; ++x) {
    const int a = -0x10000 + x * stepX_;
    const int16_t* c = tapsX_.taps[(a >> 12) & 15];
    const int b = base[x];
    int sum;
    if (b >= 0 && b + 3 < inWidth) {
      sum = c[0] * in[b] + c[1] * in[b + 1] + c[2] * in[b + 2] + c[3] * in[b + 3];
    } else {
      sum = 0;
      for (int k = 0; k < 4; ++k) sum += c[k] * in[std::clamp(b + k, 0, inWidth - 1)];
    }
    out[x] = ClampByte(sum >> 8);
  }
}

// Same bytes as the reference: only the four rows an output row reads are filtered (rows
// that a reduction steps over are skipped), kept in four slots indexed by row number.
void Resizer::scalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                             bool avx2) const {
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const int w = innerW_ >> h, n = innerH_ >> h;
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const ColumnPlan& plan = columns_[h];
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  uint8_t* slots[4];
  for (int k = 0; k < 4; ++k) slots[k] = fastRing_.get() + k * ringRowBytes_;
  uint8_t* edgeRow = edgeRow_.get();

  auto filterRow = [&](const uint8_t* row, uint8_t* into) {
    if (!avx2) {
      filterRowScalar(row, inWidth, into, plane);
      return;
    }
    // Repeating the edge pixels outside the row stands in for clamping the tap positions.
    std::memset(edgeRow, row[0], kEdgeBefore);
    std::memcpy(edgeRow + kEdgeBefore, row, static_cast<size_t>(inWidth));
    std::memset(edgeRow + kEdgeBefore + inWidth, row[inWidth - 1], kEdgeAfter);
    resizer_simd::FilterColumnsAvx2(edgeRow + kEdgeBefore, into, plan.groups, plan.shuffle,
                                    plan.base.get(), plan.laneBase.get(), plan.masks.get(),
                                    plan.taps.get());
  };

  int filteredUpTo = -4;  // last row number held in the slots
  int g = 0x20000;
  for (int y = 0; y < n; ++y) {
    const int t = g >> 16;
    for (int i = std::max(filteredUpTo + 1, t - 3); i <= t; ++i) {
      const int row = std::clamp(i, 0, inHeight - 1);
      if (i > t - 3 && row == std::clamp(i - 1, 0, inHeight - 1)) {
        // Clamped at an edge: the same source row as its neighbour, already in its slot.
        std::memcpy(slots[i & 3], slots[(i - 1) & 3], static_cast<size_t>(w));
      } else {
        filterRow(src + row * srcStride, slots[i & 3]);
      }
    }
    filteredUpTo = t;
    const uint8_t* rows[4] = {slots[(t - 3) & 3], slots[(t - 2) & 3], slots[(t - 1) & 3],
                              slots[t & 3]};
    const int16_t* c = tapsY_.taps[(g >> 12) & 15];
    uint8_t* o = dst + y * dstStride;
    if (avx2) {
      resizer_simd::BlendRowsAvx2(rows, c, o, w);
    } else {
      for (int x = 0; x < w; ++x) {
        o[x] = ClampByte(
            (c[0] * rows[0][x] + c[1] * rows[1][x] + c[2] * rows[2][x] + c[3] * rows[3][x]) >> 8);
      }
    }
    g += stepY_;
  }
}

}  // namespace qm
