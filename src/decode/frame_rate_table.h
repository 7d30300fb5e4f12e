// The frame rates a source is snapped to, and the rate of a stated frame duration.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

struct KnownFrameRate {
  float durationTicks;  // one frame in ticks of 90 kHz
  int32_t rate;
  int32_t scale;
};

// Scanned in this order; the first entry within 1.0 tick wins.
inline constexpr KnownFrameRate kKnownFrameRates[] = {
    {3753.75f, 24000, 1001}, {3750.0f, 24000, 1000}, {3600.0f, 25000, 1000},
    {3003.0f, 30000, 1001},  {3000.0f, 30000, 1000}, {6000.0f, 15000, 1000},
};

// True (with rate and scale set) when a frame of `ticks` 90-kHz ticks is a known rate.
bool MatchKnownFrameRate(float ticks, int32_t& rate, int32_t& scale);

// Rate of an average frame duration in 100-ns units: a known rate when one is within a
// tick, otherwise the exact rate in thousandths (scale 1000). 0/1000 for durations too
// short to be real.
void FrameRateOfDuration(int64_t avgTimePerFrameHns, int32_t& rate, int32_t& scale);

// Rate measured from `intervals` frame intervals spanning `spanHns`; 0/1000 when nothing
// could be measured.
void FrameRateOfSpan(int64_t spanHns, int32_t intervals, int32_t& rate, int32_t& scale);

// How a picture stream's frames are spaced in time.
struct FrameTiming {
  // The intervals differ by more than rounding: a phone clip that slows down in the dark,
  // a recording that only stores changed frames, a clip with a pause in its pictures.
  bool variable = false;
  // Frames per second of the fastest stretch of about a second; 0 when unknown.
  double peakFramesPerSecond = 0;
};

// The timing of frames starting at `timesHns` (in any order; duplicates count once).
// Unknown below two seconds or twenty frames.
FrameTiming FrameTimingOf(std::vector<int64_t> timesHns);

}  // namespace qm
