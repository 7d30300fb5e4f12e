#include "engine/stream_timeline.h"

#include <algorithm>

namespace qm {
namespace {

// Bounds far beyond any film keep every sum and difference here within 64 bits.
constexpr int64_t kTimeLimitHns = int64_t{1} << 60;
// The picture interval a stream keeps lies between these.
constexpr int64_t kMinIntervalHns = 10'000;
constexpr int64_t kMaxIntervalHns = 10'000'000;

int64_t ClampTime(int64_t timeHns) {
  return std::clamp(timeHns, -kTimeLimitHns, kTimeLimitHns);
}

int64_t Distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

void StreamTimeline::start(Kind kind, int64_t pictureIntervalHns, StreamTimeline* partner) {
  for (Entry& entry : window_) entry = Entry{};
  kind_ = kind;
  partner_ = partner;
  first_ = 0;
  count_ = 0;
  ended_ = false;
  started_ = false;
  shiftHns_ = 0;
  lastPlacedHns_ = 0;
  lastDurationHns_ = 0;
  restarts_ = 0;
  restartShiftHns_ = 0;
  partnerRestartsMatched_ = 0;
  intervalHns_ = std::clamp(pictureIntervalHns, kMinIntervalHns, kMaxIntervalHns);
}

void StreamTimeline::add(SamplePtr sample, int64_t durationHns) {
  Entry& entry = window_[static_cast<size_t>((first_ + count_) % kCapacity)];
  entry.stampHns = ClampTime(sample->startTimeHns());
  entry.durationHns = std::clamp<int64_t>(durationHns, 0, kTimeLimitHns);
  entry.sample = std::move(sample);
  ++count_;
}

int64_t StreamTimeline::stampAt(int i) const {
  return ClampTime(at(i).stampHns + shiftHns_);
}

int64_t StreamTimeline::expectedHns() const {
  if (!started_) return 0;
  return lastPlacedHns_ + (kind_ == Kind::Sound ? lastDurationHns_ : intervalHns_);
}

StreamTimeline::Judgement StreamTimeline::judge() const {
  if (count_ == 0) return {};
  const int64_t stampHns = stampAt(0);
  const int64_t expected = expectedHns();
  if (kind_ == Kind::Sound) {
    // The sound is expected from the file's start: a first stamp far from it is judged too.
    if (Distance(stampHns, expected) <= kSoundToleranceHns) return {Verdict::Keep, stampHns};
    return judgeSoundJump(stampHns, stampHns - expected);
  }
  // Pictures stamped before the start are the file's own (they are never shown).
  if (!started_) return {Verdict::Keep, stampHns};
  // Variable rates and rounding move pictures by less than half an interval.
  if (stampHns > lastPlacedHns_ && stampHns - expected <= intervalHns_ / 2) {
    return {Verdict::Keep, stampHns};
  }
  return judgePictureJump(stampHns);
}

StreamTimeline::Judgement StreamTimeline::judgeSoundJump(int64_t stampHns, int64_t jumpHns) const {
  const int64_t expected = expectedHns();
  int64_t oldClockHns = expected + at(0).durationHns;
  int64_t newClockHns = stampHns + at(0).durationHns;
  int64_t runHns = at(0).durationHns;
  int following = 0;
  for (int i = 1; i < count_ && runHns < kSoundRunHns; ++i, ++following) {
    const int64_t nextHns = stampAt(i);
    if (Distance(nextHns, oldClockHns) <= kSoundToleranceHns ||
        Distance(nextHns, newClockHns) > kSoundToleranceHns) {
      return {Verdict::Damaged, expected};
    }
    const int64_t durationHns = at(i).durationHns;
    runHns += durationHns;
    oldClockHns = ClampTime(oldClockHns + durationHns);
    newClockHns = ClampTime(newClockHns + durationHns);
  }
  if (runHns < kSoundRunHns && !ended_ && !full()) return {};
  // The stream's last block, judged by nothing: only the sound's start is taken at its
  // stamp (a sound that starts late).
  if (following == 0 && started_) return {Verdict::Damaged, expected};
  if (jumpHns > 0) return {Verdict::Jumped, stampHns};
  return {Verdict::Restart, expected};
}

StreamTimeline::Judgement StreamTimeline::judgePictureJump(int64_t stampHns) const {
  // A jump back leaves the picture at or before the last one placed; a jump forward is
  // more than half an interval late.
  const bool back = stampHns <= lastPlacedHns_;
  int following = 0;
  for (int i = 1; i < count_ && following < kPictureRun; ++i) {
    const int64_t nextHns = stampAt(i);
    const bool cameBack = back ? nextHns > lastPlacedHns_ : nextHns <= stampHns;
    if (cameBack) {
      // Between the last picture placed and the first one after it that kept its clock.
      int64_t placeHns = lastPlacedHns_ + intervalHns_;
      for (int k = 1; k < count_; ++k) {
        const int64_t laterHns = stampAt(k);
        if (laterHns > lastPlacedHns_) {
          placeHns = std::min(placeHns, lastPlacedHns_ + (laterHns - lastPlacedHns_) / 2);
          break;
        }
      }
      return {Verdict::Damaged, std::max(placeHns, lastPlacedHns_ + 1)};
    }
    ++following;
  }
  if (following < kPictureRun && !ended_ && !full()) return {};
  if (back) return {Verdict::Restart, expectedHns()};
  return {Verdict::Jumped, stampHns};
}

StreamTimeline::Placed StreamTimeline::take() {
  const Judgement judgement = judge();
  Entry& entry = window_[static_cast<size_t>(first_)];
  Placed placed;
  placed.sample = std::move(entry.sample);
  placed.expectedHns = expectedHns();
  placed.timeHns = judgement.placeHns;
  switch (judgement.verdict) {
    case Verdict::Keep:
      if (kind_ == Kind::Picture && started_) {
        intervalHns_ =
            std::clamp(placed.timeHns - lastPlacedHns_, kMinIntervalHns, kMaxIntervalHns);
      }
      // A first sample far from the start is a jump like any other.
      placed.jumped = !started_ && placed.timeHns > placed.expectedHns;
      break;
    case Verdict::Jumped:
      placed.jumped = true;
      break;
    case Verdict::Restart: {
      const int64_t stampHns = stampAt(0);
      const int64_t deltaHns = restartDelta(placed.timeHns - stampHns);
      shiftHns_ = std::clamp(shiftHns_ + deltaHns, -2 * kTimeLimitHns, 2 * kTimeLimitHns);
      placed.timeHns = ClampTime(stampHns + deltaHns);
      break;
    }
    case Verdict::Damaged:
    case Verdict::Wait:
      break;
  }
  lastPlacedHns_ = placed.timeHns;
  lastDurationHns_ = entry.durationHns;
  started_ = true;
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return placed;
}

int64_t StreamTimeline::restartDelta(int64_t deltaHns) {
  ++restarts_;
  int64_t shiftHns = std::clamp(shiftHns_ + deltaHns, -2 * kTimeLimitHns, 2 * kTimeLimitHns);
  StreamTimeline* partner = partner_;
  if (partner != nullptr && partner->restarts_ > partnerRestartsMatched_ &&
      Distance(partner->restartShiftHns_, shiftHns) <= kSharedRestartHns) {
    // The other stream restarted by about as much: the later of the two places wins.
    if (partner->restartShiftHns_ > shiftHns) {
      shiftHns = partner->restartShiftHns_;
    } else {
      partner->shiftHns_ += shiftHns - partner->restartShiftHns_;
      partner->restartShiftHns_ = shiftHns;
    }
    partnerRestartsMatched_ = partner->restarts_;
    partner->partnerRestartsMatched_ = restarts_;
  }
  restartShiftHns_ = shiftHns;
  return shiftHns - shiftHns_;
}

void StreamTimeline::followOn(int64_t placedHns, int64_t toHns) {
  shiftHns_ = std::clamp(shiftHns_ + (toHns - placedHns), -2 * kTimeLimitHns, 2 * kTimeLimitHns);
  lastPlacedHns_ = toHns;
}

}  // namespace qm
