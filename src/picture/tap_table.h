// Cubic filter coefficients for one scale factor.
#pragma once

#include <cstdint>

namespace qm {

// 16 phases x `count` signed coefficients in 14 fractional bits; every phase sums to
// 1 << 14. Phase p serves sampling positions whose fraction lies within 1/32 of p/16; tap k
// weighs the source sample at offset k - (count/2 - 1) from the position's integer part.
struct TapTable {
  static constexpr int kPhases = 16;
  static constexpr int kMaxTaps = 64;
  static constexpr int kFractionBits = 14;
  static constexpr int kUnit = 1 << kFractionBits;
  int count = 4;  // even, 4..kMaxTaps
  int16_t taps[kPhases][kMaxTaps] = {};
};

// Keys cubic (a = -0.5). Enlarging (scale >= 1) uses the plain kernel on four taps. Reducing
// stretches the kernel by 1/scale and gives it as many taps as it then spans (8 at a
// halving, 14 from 1280 to 368), up to kMaxTaps: a kernel cut to four taps would let
// through the detail the smaller picture cannot hold, and soften what it can. Rounding
// error is carried from tap to tap so that each phase still sums to exactly kUnit.
TapTable MakeTapTable(double scale);

}  // namespace qm
