#include "decode/frame_rate_table.h"

#include <algorithm>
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

namespace {

constexpr int64_t kSecondHns = 10'000'000;
// Intervals spread wider than this (the slowest tenth against the fastest tenth) vary for
// real; rounding to milliseconds spreads a 60 fps stream by 6 %.
constexpr double kVariableSpread = 1.10;
// And the fastest stretch must run faster than the average by more than the odd late frame.
constexpr double kVariablePeak = 1.01;
// A steady stream whose average falls this far below its stretches has a pause in it (a
// stretch cut out, a recording that stopped storing frames): its average is no rate of it.
constexpr double kPausedPeak = 1.10;

}  // namespace

FrameTiming FrameTimingOf(std::vector<int64_t> timesHns) {
  FrameTiming timing;
  std::sort(timesHns.begin(), timesHns.end());
  timesHns.erase(std::unique(timesHns.begin(), timesHns.end()), timesHns.end());
  if (timesHns.size() < 20) return timing;
  const double spanHns = double(timesHns.back()) - double(timesHns.front());
  if (spanHns < 2.0 * kSecondHns) return timing;

  // The fastest stretch: the frames within a second of each frame, over at least half one.
  double peak = 0;
  size_t last = 0;
  for (size_t first = 0; first < timesHns.size(); ++first) {
    last = std::max(last, first);
    while (last + 1 < timesHns.size() && timesHns[last + 1] - timesHns[first] <= kSecondHns) {
      ++last;
    }
    const double stretchHns = double(timesHns[last]) - double(timesHns[first]);
    if (stretchHns >= kSecondHns / 2.0) peak = std::max(peak, (last - first) * 1e7 / stretchHns);
  }
  timing.peakFramesPerSecond = peak;

  std::vector<int64_t> intervals(timesHns.size() - 1);
  for (size_t i = 0; i + 1 < timesHns.size(); ++i) intervals[i] = timesHns[i + 1] - timesHns[i];
  const size_t low = intervals.size() / 10;
  const size_t high = intervals.size() - 1 - intervals.size() / 10;
  std::nth_element(intervals.begin(), intervals.begin() + low, intervals.end());
  const double fastest = double(intervals[low]);
  std::nth_element(intervals.begin(), intervals.begin() + high, intervals.end());
  const double slowest = double(intervals[high]);
  const double average = double(timesHns.size() - 1) * 1e7 / spanHns;
  timing.variable = (slowest > fastest * kVariableSpread && peak > average * kVariablePeak) ||
                    peak > average * kPausedPeak;
  return timing;
}

}  // namespace qm
