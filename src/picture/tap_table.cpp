#include "picture/tap_table.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double KeysWeight(double r) {
  if (r < 1.0) return 1.5 * r * r * r - 2.5 * r * r + 1.0;
  if (r < 2.0) return -0.5 * (r * r * r - 5.0 * r * r + 8.0 * r - 4.0);
  return 0.0;
}

// The kernel reaches 2 / scale source pixels to either side of the position.
int TapCountFor(double s) {
  if (s >= 1.0) return 4;
  const int half = static_cast<int>(std::ceil(2.0 / s - 1e-9));
  return std::clamp(2 * half, 4, TapTable::kMaxTaps);
}

}  // namespace

TapTable MakeTapTable(double scale) {
  const double s = scale > 0.0 && scale <= 1.0 ? scale : 1.0;
  TapTable table;
  table.count = TapCountFor(s);
  const int firstOffset = -(table.count / 2 - 1);
  for (int p = 0; p < TapTable::kPhases; ++p) {
    double weights[TapTable::kMaxTaps];
    double sum = 0.0;
    for (int k = 0; k < table.count; ++k) {
      const double d = (static_cast<double>(firstOffset + k) - p / 16.0) * s;
      weights[k] = KeysWeight(std::fabs(d));
      sum += weights[k];
    }
    double carried = 0.0;
    for (int k = 0; k < table.count; ++k) {
      const double q = TapTable::kUnit * weights[k] / sum;
      const double n = std::clamp(std::nearbyint(carried + q), -32768.0, 32767.0);
      table.taps[p][k] = static_cast<int16_t>(n);
      carried = carried + q - n;
    }
  }
  return table;
}

}  // namespace qm
