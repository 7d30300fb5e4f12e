/*
 * Rescale reduces every case to a non-negative magnitude computed in 128 bits. Negative inputs are
 * negated, rounded with the mirrored mode and negated back, and results beyond 64 bits saturate.
 * FracCounter keeps a stream clock as a whole part val plus num/den, carrying whole units into val
 * on every add.
 */
#include "mp4/rescale.h"

#include <limits>

namespace qm {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

RoundingMode Mirrored(RoundingMode mode) {
  int m = static_cast<int>(mode);
  // Negating flips the rounding direction, so Down (2) and Up (3) trade places; TowardZero,
  // AwayFromZero and NearestHalfAway map to themselves.
  return static_cast<RoundingMode>(m ^ ((m >> 1) & 1));
}

// floor((magnitude * b + r) / c) for a non-negative magnitude up to 2^63.
unsigned __int128 RescaleMagnitude(unsigned __int128 magnitude, int64_t b, int64_t c,
                                   RoundingMode mode) {
  unsigned __int128 r = 0;
  // Adding c/2, c-1 or 0 before the flooring division gives the nearest value, the ceiling or the
  // floor of the magnitude; the product stays below 2^126.
  if (mode == RoundingMode::NearestHalfAway) {
    r = static_cast<unsigned __int128>(c / 2);
  } else if (mode == RoundingMode::AwayFromZero || mode == RoundingMode::Up) {
    r = static_cast<unsigned __int128>(c - 1);
  }
  return (magnitude * static_cast<unsigned __int128>(b) + r) / static_cast<unsigned __int128>(c);
}

}  // namespace

int64_t Rescale(int64_t a, int64_t b, int64_t c, RoundingMode mode) {
  if (b < 0 || c <= 0) return kMin;
  if (a < 0) {
    // The most negative value has no positive twin in 64 bits; the 128-bit magnitude
    // takes it exactly.
    unsigned __int128 magnitude =
        a == kMin ? (static_cast<unsigned __int128>(1) << 63) : static_cast<unsigned __int128>(-a);
    // Example: a = -7, b = 1, c = 2 with Down: the magnitude 7 rounded Up gives 4, so the result
    // is -4, the floor of -3.5.
    unsigned __int128 q = RescaleMagnitude(magnitude, b, c, Mirrored(mode));
    // A magnitude of 2^63 or more saturates at INT64_MIN.
    if (q >= static_cast<unsigned __int128>(1) << 63) return kMin;
    return -static_cast<int64_t>(q);
  }
  unsigned __int128 q = RescaleMagnitude(static_cast<unsigned __int128>(a), b, c, mode);
  return q > static_cast<unsigned __int128>(kMax) ? kMax : static_cast<int64_t>(q);
}

void FracCounter::init(int64_t denominator) {
  val = 0;
  // Starting the remainder at half a unit makes val the rounded time: init(30000) gives val 0 and
  // num 15000.
  num = denominator >> 1;
  if (denominator > 0 && num >= denominator) {
    val += num / denominator;
    num %= denominator;
  }
  den = denominator;
}

void FracCounter::add(int64_t incr) {
  // add divides by den, so init must have been given a positive denominator.
  int64_t n = num + incr;
  // C++ division truncates toward zero, so a negative remainder is lifted by den with one unit
  // borrowed: num 3, den 10, add -15 gives val -2, num 8.
  if (n < 0) {
    val += n / den;
    n %= den;
    if (n < 0) {
      n += den;
      val -= 1;
    }
  } else if (n >= den) {
    val += n / den;
    n %= den;
  }
  num = n;
}

}  // namespace qm
