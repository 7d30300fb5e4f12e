// Four-tap cubic coefficients for one scale factor.
#pragma once

#include <cstdint>

namespace qm {

// 16 phases x 4 signed coefficients in 8 fractional bits; every phase sums to 256.
// Phase p serves sampling positions whose fraction lies in [p/16, (p+1)/16); coefficient k
// weights the source sample at offset k - 1 from the position's integer part.
struct TapTable {
  static constexpr int kPhases = 16;
  static constexpr int kTaps = 4;
  int16_t taps[kPhases][kTaps] = {};
};

// Keys cubic (a = -0.5). Reducing (scale < 1) stretches the kernel by 1/scale before it is
// cut to four taps; enlarging uses the plain kernel. Rounding error is carried from tap to
// tap so that each phase still sums to exactly 256.
TapTable MakeTapTable(double scale);

}  // namespace qm
