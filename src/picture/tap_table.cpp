#include "picture/tap_table.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double KeysWeight(double r) {
  if (r < 1.0) return 1.5 * r * r * r - 2.5 * r * r + 1.0;
  return -0.5 * (r * r * r - 5.0 * r * r + 8.0 * r - 4.0);
}

}  // namespace

TapTable MakeTapTable(double scale) {
  const double s = scale <= 1.0 ? scale : 1.0;
  TapTable table;
  for (int p = 0; p < TapTable::kPhases; ++p) {
    double weights[TapTable::kTaps];
    double sum = 0.0;
    for (int k = 0; k < TapTable::kTaps; ++k) {
      const double d = (static_cast<double>(k - 1) - p / 16.0) * s;
      weights[k] = KeysWeight(std::fabs(d));
      sum += weights[k];
    }
    double carried = 0.0;
    for (int k = 0; k < TapTable::kTaps; ++k) {
      const double q = 256.0 * weights[k] / sum;
      // The sum passes through single precision before rounding (ties to even); the error
      // carried on stays in double.
      const float v = static_cast<float>(carried + q);
      const double n = std::clamp(static_cast<double>(std::nearbyint(v)), -32768.0, 32767.0);
      table.taps[p][k] = static_cast<int16_t>(n);
      carried = carried + q - n;
    }
  }
  return table;
}

}  // namespace qm
