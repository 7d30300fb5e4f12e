// Vectorised inner loops of the resizer, chosen at run time by the processor's features.
#pragma once

#include <cstdint>

namespace qm::resizer_simd {

bool CpuHasAvx2();

// Horizontal taps for `groups` groups of 8 output columns: column x's value is
// (sum over t of taps[x * paddedTaps + t] * in[first[x] + t] + 128) >> 8, for t below
// `paddedTaps` (a multiple of 8, the taps past the filter's own count zero). `in` points at
// source pixel 0 of a row that may be read wherever the columns' taps reach. Writes
// groups * 8 values.
void FilterColumnsAvx2(const uint8_t* in, int16_t* out, int groups, const int32_t* first,
                       const int16_t* taps, int paddedTaps);

// Vertical taps over `count` (even) rows of filtered values: out[x] =
// clamp((sum over k of taps[k] * rows[k][x] + 2^19) >> 20, 0, 255), for width >= 16. The rows
// may be read up to 16 values past `width`.
void BlendRowsAvx2(const int16_t* const* rows, const int16_t* taps, int count, uint8_t* out,
                   int width);

}  // namespace qm::resizer_simd
