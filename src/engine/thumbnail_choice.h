// Which of a movie's pictures becomes its thumbnail: the first one a few seconds in that is
// not near-uniform, so that a clip opening on a black frame, a white flash or a fade gets a
// picture a person recognises. Pictures are looked at every half second from the start and
// the most telling is kept meanwhile, so a short clip, or one that never shows much, still
// gets the best picture it has.
#pragma once

#include <cstdint>

namespace qm {

class ThumbnailChoice {
 public:
  // `durationHns`: the movie's length, 0 when unknown.
  explicit ThumbnailChoice(int64_t durationHns);

  // Whether the picture at `timeHns` is to be looked at.
  bool wants(int64_t timeHns) const { return !settled_ && timeHns >= nextLookHns_; }

  // The picture at `timeHns` was looked at and showed `spread` (the spread of its light,
  // negative when it could not be looked at). True when it is to be kept as the
  // thumbnail's picture, replacing the one kept before.
  bool consider(int64_t timeHns, double spread);

  // Nothing later can replace the picture kept.
  bool settled() const { return settled_; }

  // A picture whose light spreads less than this is near-uniform (black, a flash, a fade).
  static constexpr double kRecognisableSpread = 10;

 private:
  int64_t chooseFromHns_;
  int64_t nextLookHns_ = INT64_MIN;
  double bestSpread_ = -1;
  bool settled_ = false;
};

}  // namespace qm
