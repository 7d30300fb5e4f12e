/*
 * Builds a Resizer from the output size, source size and bar margins, precomputing the 16.16
 * steps, both tap tables and, for each output column, its first source pixel and taps. Scale sends
 * each of the three planes through either the reference kernel, which filters every source row
 * into a 20-row ring, or the fast path. The fast path filters only the four rows an output row
 * blends and hands the unclamped middle of each row, and the row blend, to AVX2 when the processor
 * has it. In every kernel, output column x starts its taps at x*step - 1 and output row y at
 * y*step - 1.
 */
#include "source/resizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "source/resizer_simd.h"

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

bool SideOk(int side, int minimum) {
  return side >= minimum && side <= Resizer::kMaxSide;
}

}  // namespace

Resizer::~Resizer() = default;

std::unique_ptr<Resizer> Resizer::Create(int outW, int outH, int srcW, int srcH, int top,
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
  // Source pixels per output pixel in 16.16; srcW of at most 16384 keeps srcW * 65536 at or below
  // 2^30. Example: 1920 into 960 gives 131072, a step of 2.0.
  r->stepX_ = static_cast<int>((srcW * 65536) / r->innerW_);
  r->stepY_ = static_cast<int>((srcH * 65536) / r->innerH_);
  r->tapsX_ = MakeTapTable(static_cast<double>(r->innerW_) / srcW);
  r->tapsY_ = MakeTapTable(static_cast<double>(r->innerH_) / srcH);

  r->ring_ = AllocateArray<uint8_t>(static_cast<size_t>(kRingRows) * outW);
  r->ringRowBytes_ = static_cast<size_t>(r->innerW_);
  // Rounded up to whole groups of 8 columns, 32 taps per group; entries of a partial last group
  // stay zero.
  const size_t groupedColumns = (static_cast<size_t>(r->innerW_) + 7) / 8 * 8;
  r->columnBase_ = AllocateArray<int32_t>(static_cast<size_t>(r->innerW_));
  r->columnTaps_ = AllocateArray<int16_t>(static_cast<size_t>(r->innerW_) * 4);
  r->columnTapsGrouped_ = AllocateArray<int16_t>(groupedColumns * 4);
  if (!r->ring_ || !r->columnBase_ || !r->columnTaps_ || !r->columnTapsGrouped_) return {};

  std::fill_n(r->columnTapsGrouped_.get(), groupedColumns * 4, int16_t{0});
  for (int x = 0; x < r->innerW_; ++x) {
    // The first tap lies one source pixel left of x * step: the integer part gives the first
    // pixel, and the top four fraction bits pick one of 16 tap sets. With step 1.5 (98304), x = 1
    // gives a = 32768, base 0, phase 8.
    const int a = -0x10000 + x * r->stepX_;
    r->columnBase_[x] = a >> 16;
    const int16_t* taps = r->tapsX_.taps[(a >> 12) & 15];
    std::copy_n(taps, 4, &r->columnTaps_[static_cast<size_t>(x) * 4]);
    // Within a group of 8 the vector kernel multiplies columns (0, 1, 4, 5) then (2, 3, 6, 7).
    static constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    const size_t group = static_cast<size_t>(x / 8) * 32;
    std::copy_n(taps, 4, &r->columnTapsGrouped_[group + kSlot[x % 8] * 4]);
  }

  // h = 0 is luma and h = 1 chroma at half width; the step is a ratio, so the same column table
  // serves both and only the widths are halved.
  for (int h = 0; h < 2; ++h) {
    const int inWidth = srcW >> h;
    const int outWidth = r->innerW_ >> h;
    // first is the first column whose taps start at or after pixel 0; last is the first column
    // from there whose fourth tap would pass the end of the row.
    int first = 0;
    while (first < outWidth && r->columnBase_[first] < 0) ++first;
    int last = first;
    while (last < outWidth && r->columnBase_[last] + 3 <= inWidth - 1) ++last;
    // The vector range is clamped to multiples of 8 inside [first, last), as FilterColumnsAvx2
    // requires; when last does not pass begin the range is empty and every column takes the
    // clamped edge path.
    const int begin = (first + 7) / 8 * 8;
    r->vecBegin_[h] = std::min(begin, outWidth);
    r->vecEnd_[h] = last > begin ? begin + (last - begin) / 8 * 8 : r->vecBegin_[h];
  }
  return r;
}

bool Resizer::KernelAvailable(ResizerKernel kernel) {
  if (kernel == ResizerKernel::Avx2) {
    // Local static: the CPU is probed once, on the first call.
    static const bool hasAvx2 = resizer_simd::CpuHasAvx2();
    return hasAvx2;
  }
  return true;
}

ResizerKernel Resizer::BestKernel() {
  return KernelAvailable(ResizerKernel::Avx2) ? ResizerKernel::Avx2 : ResizerKernel::Scalar;
}

void Resizer::Scale(const PlanarImage& out, const ConstPlanarImage& in) const {
  Scale(out, in, BestKernel());
}

void Resizer::Scale(const PlanarImage& out, const ConstPlanarImage& in,
                    ResizerKernel kernel) const {
  if (!KernelAvailable(kernel)) kernel = ResizerKernel::Scalar;
  for (int plane = 0; plane < 3; ++plane) {
    if (kernel == ResizerKernel::Reference)
      ScalePlaneReference(plane, out, in);
    else
      ScalePlaneFast(plane, out, in, kernel == ResizerKernel::Avx2);
  }
}

// The formula as written: every input row up to the last one needed is filtered into the
// 20-row ring, whose slots 16..19 are mirrored into 0..3 so that the newest four rows always
// lie next to each other.
void Resizer::ScalePlaneReference(int plane, const PlanarImage& out,
                                  const ConstPlanarImage& in) const {
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const int w = innerW_ >> h, n = innerH_ >> h;
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  // Bar offset into the plane; with the even margins callers pass, the shift gives top/2 rows and
  // left/2 columns on the chroma planes.
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  uint8_t* ring = ring_.get();

  auto filterRow = [&](const uint8_t* row, uint8_t* into) {
    for (int x = 0; x < w; ++x) {
      const int a = -0x10000 + x * stepX_;
      const int base = a >> 16;
      const int16_t* c = tapsX_.taps[(a >> 12) & 15];
      int sum = 0;
      // Taps past either end of the row repeat the edge pixel; the >> 8 removes the taps'
      // fixed-point scale.
      for (int k = 0; k < 4; ++k) sum += c[k] * row[std::clamp(base + k, 0, inWidth - 1)];
      into[x] = ClampByte(sum >> 8);
    }
  };

  // i is the last filtered source row, j its slot, and g the 16.16 row position plus 2, so output
  // row y blends rows t-3..t with t = 2 + floor(y * step). The first output row filters rows
  // -2..2, the negative ones clamped to row 0.
  int i = -2, j = 4, g = 0x20000;
  for (int y = 0; y < n; ++y) {
    while (i < (g >> 16)) {
      // Slots run 5..19 and then wrap to 4; after the wrap, slots 1..3 hold the mirrored copies of
      // 17..19.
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

void Resizer::FilterRowFast(const uint8_t* in, int inWidth, uint8_t* out, int outWidth,
                            int vecBegin, int vecEnd, bool avx2) const {
  const int32_t* base = columnBase_.get();
  const int16_t* taps = columnTaps_.get();
  auto edge = [&](int x) {
    const int16_t* c = taps + x * 4;
    int sum = 0;
    for (int k = 0; k < 4; ++k) sum += c[k] * in[std::clamp(base[x] + k, 0, inWidth - 1)];
    out[x] = ClampByte(sum >> 8);
  };
  // Columns before vecBegin and from vecEnd on have taps outside the row, so they take the clamped
  // path.
  for (int x = 0; x < vecBegin; ++x) edge(x);
  if (avx2 && vecEnd > vecBegin) {
    resizer_simd::FilterColumnsAvx2(in, out, vecBegin, vecEnd, base, columnTapsGrouped_.get());
  } else {
    for (int x = vecBegin; x < vecEnd; ++x) {
      const int16_t* c = taps + x * 4;
      // No clamp is needed here: inside this range base[x] .. base[x] + 3 all lie within the row.
      const uint8_t* p = in + base[x];
      out[x] = ClampByte((c[0] * p[0] + c[1] * p[1] + c[2] * p[2] + c[3] * p[3]) >> 8);
    }
  }
  for (int x = vecEnd; x < outWidth; ++x) edge(x);
}

// Same bytes as the reference: only the four rows an output row reads are filtered (rows
// that a reduction steps over are skipped), kept in four slots indexed by row number.
void Resizer::ScalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                             bool avx2) const {
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const int w = innerW_ >> h, n = innerH_ >> h;
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  uint8_t* slots[4];
  // Row i lives in slot i & 3, so rows t-3..t always occupy four different slots; negative rows
  // map through two's complement, so -1 goes to slot 3.
  for (int k = 0; k < 4; ++k) slots[k] = ring_.get() + k * ringRowBytes_;

  int filteredUpTo = -4;  // last row number held in the slots
  int g = 0x20000;
  for (int y = 0; y < n; ++y) {
    const int t = g >> 16;
    // Rows already held are not filtered again, and when a reduction jumps more than four rows,
    // the rows in between are never filtered. Example: t = 2 on the first output row filters i =
    // -1..2.
    for (int i = std::max(filteredUpTo + 1, t - 3); i <= t; ++i) {
      const int row = std::clamp(i, 0, inHeight - 1);
      const int prevRow = std::clamp(i - 1, 0, inHeight - 1);
      // Continuing the example: i = -1 is filtered from row 0, i = 0 copies it, and rows 1 and 2
      // are filtered. The i > t - 3 test ensures slot i - 1 holds a row of the current window.
      if (row == prevRow && i > t - 3) {
        // Clamped at an edge: the same source row as its neighbour, already in its slot.
        std::memcpy(slots[i & 3], slots[(i - 1) & 3], static_cast<size_t>(w));
      } else {
        FilterRowFast(src + row * srcStride, inWidth, slots[i & 3], w, vecBegin_[h], vecEnd_[h],
                      avx2);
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
