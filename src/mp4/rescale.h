// Exact time arithmetic of the movie writer: rescaling between time bases and a stream
// clock that advances by fractions without drift.
#pragma once

#include <cstdint>

namespace qm {

enum class RoundingMode : int32_t {
  TowardZero = 0,
  AwayFromZero = 1,
  Down = 2,  // toward minus infinity
  Up = 3,    // toward plus infinity
  NearestHalfAway = 5,
};

// a * b / c rounded by `mode`, exact for every 64-bit a (the product is formed in 128
// bits). Preconditions b >= 0 and c > 0; otherwise the result is the unset time
// (INT64_MIN). A quotient beyond the 64-bit range saturates.
int64_t Rescale(int64_t a, int64_t b, int64_t c, RoundingMode mode);

// A stream's running clock: `val` is the exact time val + num/den rounded to the nearest
// unit, because num starts at den/2.
struct FracCounter {
  int64_t val = 0;
  int64_t num = 0;
  int64_t den = 1;

  void init(int64_t denominator);
  void add(int64_t incr);
};

}  // namespace qm
