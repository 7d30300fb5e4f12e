// A frame rate (or any rate) as a fraction: 30000/1001 for 29.97 frames per second. One
// type and one name from the settings to the movie's atoms.
#pragma once

#include <cstdint>

namespace qm {

struct Rational {
  int32_t num = 0;
  int32_t den = 0;

  // Both parts positive: a rate that can be used. 0/0 stands for "not chosen".
  constexpr bool valid() const { return num > 0 && den > 0; }
  constexpr double value() const { return den != 0 ? static_cast<double>(num) / den : 0.0; }
  friend constexpr bool operator==(const Rational&, const Rational&) = default;
};

}  // namespace qm
