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

constexpr double kPi = 3.14159265358979323846;

double Sinc(double x) {
  return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// Three lobes: closer to the ideal low-pass than the cubic, so a reduction keeps more of
// the detail the smaller picture can hold and lets less alias through.
double Lanczos3Weight(double r) {
  return r < 3.0 ? Sinc(r) * Sinc(r / 3.0) : 0.0;
}

// Enlarging: the cubic on four taps. Reducing: the three-lobe kernel stretched by 1/scale
// reaches 3 / scale source pixels to either side of the position.
int TapCountFor(double s) {
  if (s >= 1.0) return 4;
  const int half = static_cast<int>(std::ceil(3.0 / s - 1e-9));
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
      weights[k] = s < 1.0 ? Lanczos3Weight(std::fabs(d)) : KeysWeight(std::fabs(d));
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
