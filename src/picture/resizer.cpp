/*
 * Scales a YV12 picture into the inner rectangle of an output picture with a separable fixed-point
 * filter. create validates the sizes and calls plan. plan precomputes, for luma and chroma, each
 * output column's and row's first source tap and its phase in sixteenths, plus a per-column copy
 * of the horizontal taps. scale then runs each plane through either the reference loop or the fast
 * path; both filter one output row vertically into 16-bit values, then horizontally into bytes.
 * The fast path pads that row with repeated edge values, so its scalar, AVX2 and AVX-512 kernels
 * need no clamping; the plan and the scratch rows belong to the object and are reused on every
 * call.
 */
#include "picture/resizer.h"

#include <algorithm>
#include <new>

#include "picture/resizer_simd.h"

namespace qm {

namespace {

// Vertical results keep 6 fractional bits; the horizontal sum then holds 20.
constexpr int kVerticalShift = TapTable::kFractionBits - 6;
constexpr int kHorizontalShift = TapTable::kFractionBits + 6;

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int16_t VerticalResult(int sum) {
  // Adds half of the divisor before the arithmetic shift, so the result rounds to nearest with
  // halves going upward, instead of flooring.
  return static_cast<int16_t>((sum + (1 << (kVerticalShift - 1))) >> kVerticalShift);
}

inline uint8_t HorizontalResult(int sum) {
  // Same rounding at the horizontal shift, then a clamp, since the weighted sum of in-range values
  // may land outside 0..255.
  return ClampByte((sum + (1 << (kHorizontalShift - 1))) >> kHorizontalShift);
}

template <typename T>
std::unique_ptr<T[]> AllocateArray(size_t count) {
  // Returns null instead of throwing on failure; the callers check for it and report false.
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool SideOk(int side, int minimum) {
  return side >= minimum && side <= Resizer::kMaxSide;
}

int64_t FloorDiv(int64_t num, int64_t den) {
  const int64_t q = num / den;
  // Division truncates toward zero; this floors instead for negative numerators, which arise for
  // positions left of the first source sample. Example: -3 / 2 gives q = -1 with remainder -1, so
  // the result is -2. Only a positive divisor is passed here.
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// 16.16 source position of output sample i when `size` samples are made from `inSize`:
// centres onto centres, (i + 1/2) * inSize / size - 1/2.
int64_t CentredPosition(int64_t i, int64_t inSize, int64_t size) {
  // Example: i = 0, inSize = 4, size = 2 gives (4 - 2) * 65536 / 4 = 32768, source position 0.5;
  // enlarging with inSize = 2, size = 4 gives -16384, position -0.25.
  return FloorDiv(((2 * i + 1) * inSize - size) * 65536, 2 * size);
}

// Chroma sited on the even luma columns: output chroma column i lies on output luma column
// 2i, whose centre maps as above; in chroma columns that is ((4i + 1) * inSize / size - 1) / 4.
int64_t LeftSitedPosition(int64_t i, int64_t inSize, int64_t size) {
  // Example: i = 0, inSize = 2, size = 4 gives (2 - 4) * 65536 / 16 = -8192, position -0.125.
  return FloorDiv(((4 * i + 1) * inSize - size) * 65536, 4 * size);
}

}  // namespace

Resizer::~Resizer() = default;

std::unique_ptr<Resizer> Resizer::create(int outW, int outH, int srcW, int srcH, int top,
                                         int bottom, int left, int right) {
  if (!SideOk(outW, 1) || !SideOk(outH, 1) || !SideOk(srcW, 2) || !SideOk(srcH, 2)) return {};
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return {};
  // Computed in 64 bits so that large margins cannot overflow int before the check below; outW 720
  // with left 8 and right 8 gives 704.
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
  // Example: srcW 720 into innerW 360 gives 131072, two source pixels per output pixel, truncated
  // toward zero.
  r->stepX_ = static_cast<int>((int64_t{srcW} * 65536) / r->innerW_);
  r->stepY_ = static_cast<int>((int64_t{srcH} * 65536) / r->innerH_);
  // The argument is output pixels per source pixel, so it is above 1 when enlarging.
  r->tapsX_ = MakeTapTable(static_cast<double>(r->innerW_) / srcW);
  r->tapsY_ = MakeTapTable(static_cast<double>(r->innerH_) / srcH);
  // Example: 6 taps pad to 8 and 12 taps pad to 16; the padded taps are zero, so they add nothing
  // to a sum.
  r->paddedTapsX_ = (r->tapsX_.count + 7) / 8 * 8;
  if (!r->plan()) return {};
  return r;
}

bool Resizer::plan() {
  // Offset from the sample position back to the first tap: with 4 taps it is 1, so the taps cover
  // positions -1 to +2 around the integer part.
  const int halfX = tapsX_.count / 2 - 1;
  const int halfY = tapsY_.count / 2 - 1;
  // h 0 plans luma and h 1 plans chroma, whose sizes are the luma ones shifted right by one: an
  // inner width of 721 gives 360 chroma columns.
  for (int h = 0; h < 2; ++h) {
    // Columns, padded to whole groups of 8 by repeating the last one, so that a group of
    // them may always be read whole.
    AxisPlan& columns = columns_[h];
    columns.size = innerW_ >> h;
    const int inWidth = srcW_ >> h;
    // At least 1, so a chroma axis of size 0 still gets arrays; the scale functions return before
    // reading them. Example: 13 columns pad to 16, with entries 13 to 15 repeating column 12.
    const size_t padded = (static_cast<size_t>(std::max(columns.size, 1)) + 7) / 8 * 8;
    columns.first = AllocateArray<int32_t>(padded);
    columns.phase = AllocateArray<uint8_t>(padded);
    columnTaps_[h] = AllocateArray<int16_t>(padded * static_cast<size_t>(paddedTapsX_));
    if (!columns.first || !columns.phase || !columnTaps_[h]) return false;
    for (size_t x = 0; x < padded; ++x) {
      const int64_t column = std::min<int64_t>(static_cast<int64_t>(x), columns.size - 1);
      const int64_t position = columns.size <= 0 ? 0
                               : h == 0          ? CentredPosition(column, inWidth, columns.size)
                                                 : LeftSitedPosition(column, inWidth, columns.size);
      // 0x800 is half of a 1/16 step in 16.16; the integer part gives the first tap and bits 12 to
      // 15 give the phase. Example: position 32768 (0.5) becomes 34816, integer 0, phase 8; with
      // halfX 1 the first tap is column -1.
      const int64_t rounded = position + 0x800;  // to the nearest of the 16 phases
      columns.first[x] = static_cast<int32_t>((rounded >> 16) - halfX);
      columns.phase[x] = static_cast<uint8_t>((rounded >> 12) & 15);
      int16_t* taps = columnTaps_[h].get() + x * static_cast<size_t>(paddedTapsX_);
      // Zeroing first leaves the padding taps past tapsX_.count at zero, which the padded-width
      // kernels rely on.
      std::fill_n(taps, paddedTapsX_, int16_t{0});
      std::copy_n(tapsX_.taps[columns.phase[x]], tapsX_.count, taps);
    }

    AxisPlan& rows = rows_[h];
    rows.size = innerH_ >> h;
    const int inHeight = srcH_ >> h;
    // Rows are taken one at a time and need no padding; the minimum of 1 only keeps the allocation
    // non-empty.
    const size_t rowCount = static_cast<size_t>(std::max(rows.size, 1));
    rows.first = AllocateArray<int32_t>(rowCount);
    rows.phase = AllocateArray<uint8_t>(rowCount);
    if (!rows.first || !rows.phase) return false;
    for (int y = 0; y < rows.size; ++y) {
      const int64_t rounded = CentredPosition(y, inHeight, rows.size) + 0x800;
      rows.first[y] = static_cast<int32_t>((rounded >> 16) - halfY);
      rows.phase[y] = static_cast<uint8_t>((rounded >> 12) & 15);
    }
  }

  referenceRow_ = AllocateArray<int16_t>(static_cast<size_t>(srcW_));
  // Room before and after the fast path's filtered row. It is filled with the row's edge values on
  // each row, so taps reaching past either end read clamped values.
  edgeBefore_ = paddedTapsX_ + 8;
  const size_t edgeAfter = static_cast<size_t>(paddedTapsX_) + 16;
  edgeRow_ = AllocateArray<int16_t>(static_cast<size_t>(edgeBefore_) + srcW_ + edgeAfter);
  return referenceRow_ && edgeRow_;
}

bool Resizer::kernelAvailable(ResizerKernel kernel) {
  // Function-local statics, so the processor is queried once, on the first call. AVX-512 also
  // requires AVX2, since its path still filters columns with the AVX2 kernel.
  static const bool hasAvx2 = resizer_simd::CpuHasAvx2();
  static const bool hasAvx512 = hasAvx2 && resizer_simd::CpuHasAvx512();
  if (kernel == ResizerKernel::Avx2) return hasAvx2;
  if (kernel == ResizerKernel::Avx512) return hasAvx512;
  return true;
}

ResizerKernel Resizer::bestKernel() {
  if (kernelAvailable(ResizerKernel::Avx512)) return ResizerKernel::Avx512;
  // Picks the fastest supported kernel; Reference is never chosen here.
  return kernelAvailable(ResizerKernel::Avx2) ? ResizerKernel::Avx2 : ResizerKernel::Scalar;
}

void Resizer::scale(const PlanarImage& out, const ConstPlanarImage& in) const {
  scale(out, in, bestKernel());
}

void Resizer::scale(const PlanarImage& out, const ConstPlanarImage& in,
                    ResizerKernel kernel) const {
  // An unsupported request falls back to Scalar, which gives the same bytes.
  if (!kernelAvailable(kernel)) kernel = ResizerKernel::Scalar;
  // Planes 0, 1 and 2 are Y, V and U; planes 1 and 2 use the chroma plan.
  for (int plane = 0; plane < 3; ++plane) {
    if (kernel == ResizerKernel::Reference)
      scalePlaneReference(plane, out, in);
    else
      scalePlaneFast(plane, out, in, kernel);
  }
}

// The formula as written: for every output row, each source column is filtered vertically
// over the rows the taps reach, clamped to the plane, and the output pixels weigh those
// values with every column clamped to the plane.
void Resizer::scalePlaneReference(int plane, const PlanarImage& out,
                                  const ConstPlanarImage& in) const {
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const AxisPlan& columns = columns_[h];
  const AxisPlan& rows = rows_[h];
  const int w = columns.size, n = rows.size;
  // An axis of size 0, such as a one-pixel inner side halved for chroma, leaves the plane
  // untouched.
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  // Starts at the inner rectangle; the margin offset is shifted right for chroma planes.
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  int16_t* filtered = referenceRow_.get();

  for (int y = 0; y < n; ++y) {
    const int16_t* c = tapsY_.taps[rows.phase[y]];
    for (int x = 0; x < inWidth; ++x) {
      int sum = 0;
      for (int k = 0; k < tapsY_.count; ++k) {
        // Rows past either edge repeat the edge row; the fast path reproduces this with its
        // clamped window pointers.
        const int row = std::clamp(rows.first[y] + k, 0, inHeight - 1);
        sum += c[k] * src[row * srcStride + x];
      }
      // Every source column is filtered, not only those the taps reach, so the horizontal pass can
      // index any clamped column.
      filtered[x] = VerticalResult(sum);
    }
    uint8_t* o = dst + y * dstStride;
    for (int x = 0; x < w; ++x) {
      const int16_t* t = tapsX_.taps[columns.phase[x]];
      int sum = 0;
      for (int k = 0; k < tapsX_.count; ++k)
        sum += t[k] * filtered[std::clamp(columns.first[x] + k, 0, inWidth - 1)];
      o[x] = HorizontalResult(sum);
    }
  }
}

void Resizer::blendRowsScalar(const uint8_t* const* rows, const int16_t* taps, int16_t* out,
                              int width) const {
  for (int x = 0; x < width; ++x) {
    int sum = 0;
    // rows holds tapsY_.count pointers, already clamped to the plane by the caller.
    for (int k = 0; k < tapsY_.count; ++k) sum += taps[k] * rows[k][x];
    out[x] = VerticalResult(sum);
  }
}

void Resizer::filterColumnsScalar(const int16_t* in, uint8_t* out, int plane) const {
  const int h = plane == 0 ? 0 : 1;
  const AxisPlan& columns = columns_[h];
  const int count = tapsX_.count;
  for (int x = 0; x < columns.size; ++x) {
    // Each column's taps come from columnTaps_: tapsX_.taps at its phase followed by zeros. Only
    // the first count are used here.
    const int16_t* c = columnTaps_[h].get() + static_cast<size_t>(x) * paddedTapsX_;
    // first[x] may be negative or past the width; the caller's padded edge row makes those reads
    // land on repeated edge values.
    const int16_t* from = in + columns.first[x];
    int sum = 0;
    for (int t = 0; t < count; ++t) sum += c[t] * from[t];
    out[x] = HorizontalResult(sum);
  }
}

// Same bytes as the reference: each output row's vertical values go into a row whose edge
// values repeat on both sides, which stands in for clamping the columns.
void Resizer::scalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                             ResizerKernel kernel) const {
  const bool avx512 = kernel == ResizerKernel::Avx512;
  // avx512 implies avx2, because only the vertical pass has an AVX-512 kernel.
  const bool avx2 = avx512 || kernel == ResizerKernel::Avx2;
  const int h = plane == 0 ? 0 : 1;
  const int inWidth = srcW_ >> h, inHeight = srcH_ >> h;
  const AxisPlan& columns = columns_[h];
  const AxisPlan& rows = rows_[h];
  const int w = columns.size, n = rows.size;
  if (w <= 0 || n <= 0 || inWidth <= 0 || inHeight <= 0) return;
  const uint8_t* src = in.plane[plane];
  const ptrdiff_t srcStride = in.stride[plane];
  const ptrdiff_t dstStride = out.stride[plane];
  uint8_t* dst = out.plane[plane] + ((top_ * dstStride + left_) >> h);
  int16_t* values = edgeRow_.get() + edgeBefore_;
  const size_t edgeAfter = static_cast<size_t>(paddedTapsX_) + 16;

  const uint8_t* window[TapTable::kMaxTaps];
  for (int y = 0; y < n; ++y) {
    for (int k = 0; k < tapsY_.count; ++k)
      window[k] = src + std::clamp(rows.first[y] + k, 0, inHeight - 1) * srcStride;
    const int16_t* c = tapsY_.taps[rows.phase[y]];
    // The width thresholds match each kernel's minimum width; narrower rows fall back to the next
    // kernel.
    if (avx512 && inWidth >= 64) {
      resizer_simd::BlendRowsAvx512(window, c, tapsY_.count, values, inWidth);
    } else if (avx2 && inWidth >= 32) {
      resizer_simd::BlendRowsAvx2(window, c, tapsY_.count, values, inWidth);
    } else {
      blendRowsScalar(window, c, values, inWidth);
    }
    // Must follow the blend, which writes only values 0 to inWidth - 1; the edge copies are
    // refreshed for every output row.
    std::fill_n(values - edgeBefore_, edgeBefore_, values[0]);
    std::fill_n(values + inWidth, edgeAfter, values[inWidth - 1]);
    uint8_t* o = dst + y * dstStride;
    // FilterColumnsAvx2 needs at least 8 output columns.
    if (avx2 && w >= 8) {
      resizer_simd::FilterColumnsAvx2(values, o, w, columns.first.get(), columnTaps_[h].get(),
                                      paddedTapsX_);
    } else {
      filterColumnsScalar(values, o, plane);
    }
  }
}

}  // namespace qm
