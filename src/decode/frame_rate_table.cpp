#include "decode/frame_rate_table.h"

#include <cmath>

namespace qm {

bool MatchKnownFrameRate(float ticks, int32_t& rate, int32_t& scale) {
  for (const KnownFrameRate& known : kKnownFrameRates) {
    if (std::fabs(ticks - known.durationTicks) <= 1.0f) {
      rate = known.rate;
      scale = known.scale;
      return true;
    }
  }
  return false;
}

void FrameRateOfDuration(int64_t avgTimePerFrameHns, int32_t& rate, int32_t& scale) {
  rate = 0;
  scale = 1000;
  const int64_t ticks = avgTimePerFrameHns * 90 / 10000;
  // A duration under one tick is no frame rate at all (and would divide by zero).
  if (ticks <= 0) return;
  if (MatchKnownFrameRate(static_cast<float>(ticks), rate, scale)) return;
  scale = 1000;
  rate = static_cast<int32_t>(int64_t{90000000} / ticks);
}

void FrameRateOfSpan(int64_t spanHns, int32_t intervals, int32_t& rate, int32_t& scale) {
  rate = 0;
  scale = 1000;
  if (intervals <= 0 || spanHns <= 0) return;
  const float periodMs = static_cast<float>(spanHns / (intervals * 10000.0));
  rate = static_cast<int32_t>(1000000.0 / periodMs);
  MatchKnownFrameRate(periodMs * 90.0f, rate, scale);
}

}  // namespace qm
