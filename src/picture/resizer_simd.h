// Vectorised inner loops of the resizer, chosen at run time by the processor's features.
#pragma once

#include <cstdint>

namespace qm::resizer_simd {

bool CpuHasAvx2();

// Horizontal taps for `groups` groups of 8 output columns. `in` points at source pixel 0 of
// a row that may be read from 16 bytes before it to 64 bytes past its end. Per group:
// with `shuffle`, two lane bases (columns 0 and 4) and two 32-byte byte-shuffles that pick
// each column's taps (0, 1) and (2, 3) out of the 16 bytes at its lane base; otherwise each
// column's first tap in `base`. `taps` holds per group the 8 (t0, t1) pairs, then the 8
// (t2, t3) pairs. Writes groups * 8 bytes.
void FilterColumnsAvx2(const uint8_t* in, uint8_t* out, int groups, bool shuffle,
                       const int32_t* base, const int32_t* laneBase, const uint8_t* masks,
                       const int16_t* taps);

// Vertical taps: out[x] = clamp((t0 r0[x] + t1 r1[x] + t2 r2[x] + t3 r3[x]) >> 8, 0, 255).
void BlendRowsAvx2(const uint8_t* const rows[4], const int16_t taps[4], uint8_t* out, int width);

}  // namespace qm::resizer_simd
