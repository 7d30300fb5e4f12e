// Vectorised inner loops of the resizer, chosen at run time by the processor's features.
#pragma once

#include <cstdint>

namespace qm::resizer_simd {

bool CpuHasAvx2();
bool CpuHasAvx512();  // the foundation and the byte and word instructions

// Vertical taps over `count` (even) source rows: out[x] = (sum over k of taps[k] * rows[k][x]
// + 128) >> 8, for width >= 32.
void BlendRowsAvx2(const uint8_t* const* rows, const int16_t* taps, int count, int16_t* out,
                   int width);

// The same as BlendRowsAvx2, 64 columns at a time, for width >= 64.
void BlendRowsAvx512(const uint8_t* const* rows, const int16_t* taps, int count, int16_t* out,
                     int width);

// Horizontal taps for `width` (>= 8) output columns: column x's byte is clamp((sum over t of
// taps[x * paddedTaps + t] * in[first[x] + t] + 2^19) >> 20, 0, 255), for t below
// `paddedTaps` (a multiple of 8, the taps past the filter's own count zero). `in` points at
// value 0 of a row that may be read wherever the columns' taps reach.
void FilterColumnsAvx2(const int16_t* in, uint8_t* out, int width, const int32_t* first,
                       const int16_t* taps, int paddedTaps);

}  // namespace qm::resizer_simd
