#include "engine/thumbnail_choice.h"

#include <algorithm>

namespace qm {
namespace {

constexpr int64_t kHnsPerSecond = 10'000'000;
// Titles and fades have usually given way to the picture by then; a short clip is judged
// by its first third instead.
constexpr int64_t kChooseFromHns = 3 * kHnsPerSecond;
constexpr int64_t kLookEveryHns = kHnsPerSecond / 2;
// A movie that shows nothing recognisable this long after that keeps its best so far.
constexpr int64_t kGiveUpAfterHns = 60 * kHnsPerSecond;

}  // namespace

ThumbnailChoice::ThumbnailChoice(int64_t durationHns)
    : chooseFromHns_(durationHns > 0 ? std::min(kChooseFromHns, durationHns / 3) : kChooseFromHns) {
}

bool ThumbnailChoice::consider(int64_t timeHns, double spread) {
  if (settled_) return false;
  // On a half-second grid, so that the look at the start of the choice is not missed.
  nextLookHns_ = timeHns < 0 ? 0
                 : timeHns <= INT64_MAX - kLookEveryHns
                     ? (timeHns / kLookEveryHns + 1) * kLookEveryHns
                     : INT64_MAX;
  if (spread < 0) return false;
  const bool chosen = timeHns >= chooseFromHns_ && spread >= kRecognisableSpread;
  const bool keep = chosen || spread > bestSpread_;
  if (keep) bestSpread_ = spread;
  settled_ = chosen || (timeHns >= chooseFromHns_ && timeHns - chooseFromHns_ >= kGiveUpAfterHns);
  return keep;
}

}  // namespace qm
