// Resampling filter coefficients for one scale factor.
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

// Enlarging (scale >= 1) uses the Keys cubic (a = -0.5) on four taps. Reducing uses the
// three-lobe Lanczos kernel stretched by 1/scale, with as many taps as it then spans (12 at
// a halving, 22 from 1280 to 368), up to kMaxTaps: a kernel cut short would let through the
// detail the smaller picture cannot hold, and the cubic softens what it can hold (a
// detailed still reduced from 1280x720 to 368x208 and encoded at 768 kbit/s scored 3.7 dB
// PSNR-Y lower against a Lanczos-scaled reference with the cubic).
// Rounding error is carried from tap to tap so that each phase still sums to exactly kUnit.
TapTable MakeTapTable(double scale);

}  // namespace qm
