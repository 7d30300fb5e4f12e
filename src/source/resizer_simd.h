// Vectorised inner loops of the resizer, chosen at run time by the processor's features.
#pragma once

#include <cstdint>

namespace qm::resizer_simd {

bool CpuHasAvx2();

// Horizontal taps for columns [begin, end), both multiples of 8, whose four source pixels
// all lie inside the row. `base` holds each column's first source pixel, `grouped` the taps
// regrouped per 8 columns as (x, x+1, x+4, x+5), (x+2, x+3, x+6, x+7).
void FilterColumnsAvx2(const uint8_t* in, uint8_t* out, int begin, int end, const int32_t* base,
                       const int16_t* grouped);

// Vertical taps: out[x] = clamp((t0 r0[x] + t1 r1[x] + t2 r2[x] + t3 r3[x]) >> 8, 0, 255).
void BlendRowsAvx2(const uint8_t* const rows[4], const int16_t taps[4], uint8_t* out, int width);

}  // namespace qm::resizer_simd
