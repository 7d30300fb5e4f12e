#include "picture/resizer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "picture/resizer_simd.h"

namespace qm {

namespace {

// Horizontal results keep 6 fractional bits; the vertical sum then holds 20.
constexpr int kHorizontalShift = TapTable::kFractionBits - 6;
constexpr int kVerticalShift = TapTable::kFractionBits + 6;

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline int16_t HorizontalResult(int sum) {
  return static_cast<int16_t>((sum + (1 << (kHorizontalShift - 1))) >> kHorizontalShift);
}

inline uint8_t VerticalResult(int sum) {
  return ClampByte((sum + (1 << (kVerticalShift - 1))) >> kVerticalShift);
}

template <typename T>
std::unique_ptr<T[]> AllocateArray(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

bool SideOk(int side, int minimum) {
  return side >= minimum && side <= Resizer::kMaxSide;
}

int64_t FloorDiv(int64_t num, int64_t den) {
  const int64_t q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

// 16.16 source position of output sample i when `size` samples are made from `inSize`:
// centres onto centres, (i + 1/2) * inSize / size - 1/2.
int64_t CentredPosition(int64_t i, int64_t inSize, int64_t size) {
  return FloorDiv(((2 * i + 1) * inSize - size) * 65536, 2 * size);
}

// Chroma sited on the even luma columns: output chroma column i lies on output luma column
// 2i, whose centre maps as above; in chroma columns that is ((4i + 1) * inSize / size - 1) / 4.
int64_t LeftSitedPosition(int64_t i, int64_t inSize, int64_t size) {
  return FloorDiv(((4 * i + 1) * inSize - size) * 65536, 4 * size);
}

int SlotOf(int row, int slots) {
  const int m = row % slots;
  return m < 0 ? m + slots : m;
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
  r->stepX_ = static_cast<int>((int64_t{srcW} * 65536) / r->innerW_);
  r->stepY_ = static_cast<int>((int64_t{srcH} * 65536) / r->innerH_);
  r->tapsX_ = MakeTapTable(static_cast<double>(r->innerW_) / srcW);
  r->tapsY_ = MakeTapTable(static_cast<double>(r->innerH_) / srcH);
  r->paddedTapsX_ = (r->tapsX_.count + 7) / 8 * 8;
  if (!r->plan()) return {};
  return r;
}

bool Resizer::plan() {
  const int halfX = tapsX_.count / 2 - 1;
  const int halfY = tapsY_.count / 2 - 1;
  for (int h = 0; h < 2; ++h) {
    // Columns, padded to whole groups of 8 by repeating the last one: the vector kernel
    // writes those into the slack of its rows, where nothing reads them.
    AxisPlan& columns = columns_[h];
    columns.size = innerW_ >> h;
    const int inWidth = srcW_ >> h;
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
      const int64_t rounded = position + 0x800;  // to the nearest of the 16 phases
      columns.first[x] = static_cast<int32_t>((rounded >> 16) - halfX);
      columns.phase[x] = static_cast<uint8_t>((rounded >> 12) & 15);
      int16_t* taps = columnTaps_[h].get() + x * static_cast<size_t>(paddedTapsX_);
      std::fill_n(taps, paddedTapsX_, int16_t{0});
      std::copy_n(tapsX_.taps[columns.phase[x]], tapsX_.count, taps);
    }

    AxisPlan& rows = rows_[h];
    rows.size = innerH_ >> h;
    const int inHeight = srcH_ >> h;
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

  // Rows of 16-bit values with room for whole vectors past the end.
  ringStride_ = (static_cast<size_t>(innerW_) + 15) / 16 * 16 + 16;
  const size_t ringValues = ringStride_ * static_cast<size_t>(tapsY_.count);
  ring_ = AllocateArray<int16_t>(ringValues);
  referenceRows_ = AllocateArray<int16_t>(ringValues);
  edgeBefore_ = paddedTapsX_ + 8;
  const size_t edgeAfter = static_cast<size_t>(paddedTapsX_) + 16;
  edgeRow_ = AllocateArray<uint8_t>(static_cast<size_t>(edgeBefore_) + srcW_ + edgeAfter);
  return ring_ && referenceRows_ && edgeRow_;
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

// The formula as written: for every output row, each of the rows its taps reach is filtered
// horizontally with every tap position clamped to the plane, and the results are weighed.
void Resizer::scalePlaneReference(int plane, const PlanarImage& out,
                                  const ConstPlanarImage& in) const {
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
  int16_t* filtered = referenceRows_.get();

  for (int y = 0; y < n; ++y) {
    for (int k = 0; k < tapsY_.count; ++k) {
      const uint8_t* row = src + std::clamp(rows.first[y] + k, 0, inHeight - 1) * srcStride;
      int16_t* into = filtered + static_cast<size_t>(k) * ringStride_;
      for (int x = 0; x < w; ++x) {
        const int16_t* c = tapsX_.taps[columns.phase[x]];
        int sum = 0;
        for (int t = 0; t < tapsX_.count; ++t)
          sum += c[t] * row[std::clamp(columns.first[x] + t, 0, inWidth - 1)];
        into[x] = HorizontalResult(sum);
      }
    }
    const int16_t* c = tapsY_.taps[rows.phase[y]];
    uint8_t* o = dst + y * dstStride;
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int k = 0; k < tapsY_.count; ++k)
        sum += c[k] * filtered[static_cast<size_t>(k) * ringStride_ + x];
      o[x] = VerticalResult(sum);
    }
  }
}

void Resizer::filterRowScalar(const uint8_t* in, int inWidth, int16_t* out, int plane) const {
  const int h = plane == 0 ? 0 : 1;
  const AxisPlan& columns = columns_[h];
  const int count = tapsX_.count;
  for (int x = 0; x < columns.size; ++x) {
    const int b = columns.first[x];
    const int16_t* c = columnTaps_[h].get() + static_cast<size_t>(x) * paddedTapsX_;
    int sum = 0;
    if (b >= 0 && b + count <= inWidth) {
      for (int t = 0; t < count; ++t) sum += c[t] * in[b + t];
    } else {
      for (int t = 0; t < count; ++t) sum += c[t] * in[std::clamp(b + t, 0, inWidth - 1)];
    }
    out[x] = HorizontalResult(sum);
  }
}

void Resizer::blendRowsScalar(const int16_t* const* rows, const int16_t* taps, uint8_t* out,
                              int width) const {
  for (int x = 0; x < width; ++x) {
    int sum = 0;
    for (int k = 0; k < tapsY_.count; ++k) sum += taps[k] * rows[k][x];
    out[x] = VerticalResult(sum);
  }
}

// Same bytes as the reference: each source row is filtered horizontally once, into the slot
// of its row number, and stays there while output rows read it.
void Resizer::scalePlaneFast(int plane, const PlanarImage& out, const ConstPlanarImage& in,
                             bool avx2) const {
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
  const int slots = tapsY_.count;
  auto slot = [&](int row) { return ring_.get() + SlotOf(row, slots) * ringStride_; };
  uint8_t* edgeRow = edgeRow_.get();
  const size_t edgeAfter = static_cast<size_t>(paddedTapsX_) + 16;

  auto filterRow = [&](const uint8_t* row, int16_t* into) {
    if (!avx2) {
      filterRowScalar(row, inWidth, into, plane);
      return;
    }
    // Repeating the edge pixels outside the row stands in for clamping the tap positions.
    std::memset(edgeRow, row[0], static_cast<size_t>(edgeBefore_));
    std::memcpy(edgeRow + edgeBefore_, row, static_cast<size_t>(inWidth));
    std::memset(edgeRow + edgeBefore_ + inWidth, row[inWidth - 1], edgeAfter);
    resizer_simd::FilterColumnsAvx2(edgeRow + edgeBefore_, into, (w + 7) / 8, columns.first.get(),
                                    columnTaps_[h].get(), paddedTapsX_);
  };

  const int16_t* window[TapTable::kMaxTaps];
  int filteredUpTo = INT_MIN;  // the last row number held in its slot
  for (int y = 0; y < n; ++y) {
    const int first = rows.first[y];
    const int last = first + slots - 1;
    for (int i = filteredUpTo == INT_MIN ? first : std::max(filteredUpTo + 1, first); i <= last;
         ++i) {
      filterRow(src + std::clamp(i, 0, inHeight - 1) * srcStride, slot(i));
    }
    filteredUpTo = last;
    for (int k = 0; k < slots; ++k) window[k] = slot(first + k);
    const int16_t* c = tapsY_.taps[rows.phase[y]];
    uint8_t* o = dst + y * dstStride;
    if (avx2 && w >= 16) {
      resizer_simd::BlendRowsAvx2(window, c, slots, o, w);
    } else {
      blendRowsScalar(window, c, o, w);
    }
  }
}

}  // namespace qm
