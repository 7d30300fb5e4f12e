#include "decode/film_clock.h"

#include <cmath>

extern "C" {
#include <libavutil/avutil.h>
}

namespace qm {
namespace {

// The kept picture of a film frame is its first whole appearance among the stored ones,
// within one film picture of the film's time: beyond one and a half the count is off.
constexpr double kMaxDriftPictures = 1.5;
constexpr double kTimeLimit = 4e18;

}  // namespace

FilmClock::FilmClock(AVRational timeBase, AVRational filmRate)
    : period_(static_cast<double>(filmRate.den) * timeBase.den /
              (static_cast<double>(filmRate.num) * timeBase.num)) {}

int64_t FilmClock::place(int64_t counted, int64_t own) {
  if (counted == AV_NOPTS_VALUE) counted = own;
  if (counted == AV_NOPTS_VALUE || !(period_ > 0)) return counted;
  if (!started_) {
    started_ = true;
    anchor_ = own != AV_NOPTS_VALUE ? own : counted;
    shift_ = static_cast<double>(anchor_) - static_cast<double>(counted);
  }
  double time = static_cast<double>(counted) + shift_;
  if (own != AV_NOPTS_VALUE) {
    const double drift = static_cast<double>(own) - time;
    if (std::fabs(drift) > kMaxDriftPictures * period_) {
      shift_ += std::round(drift / period_) * period_;
      time = static_cast<double>(counted) + shift_;
    }
  }
  const double slot = std::round((time - static_cast<double>(anchor_)) / period_);
  // The small allowance keeps an exact product from rounding up a whole unit.
  const double offset = std::ceil(slot * period_ - 1e-6);
  // Times of a broken file can be anything; they stay as counted rather than overflow.
  if (!(std::fabs(offset) < kTimeLimit)) return counted;
  return anchor_ + static_cast<int64_t>(offset);
}

}  // namespace qm
