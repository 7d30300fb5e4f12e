// Where the samples of one stream belong on the movie's time line, judged from the stamps
// the file gives them. Stamps are taken at their word while they follow on from the
// samples before; a sample that jumps away is judged by the ones after it:
// - they come back to where the stream was: the jumped stamp was damaged (a stray packet,
//   a run of packets stamped late): the sample is placed where it follows on;
// - they go on from the jumped stamp: the jump is real. Forward it is a gap (a missing
//   stretch, filled later with silence or the picture on screen); backward the stream's
//   clock restarted (joined files, a clock that wrapped), and the stream continues after
//   the jump from where it had got to;
// - sound whose next stamps fit neither clock carries stamps that cannot be trusted (they
//   disagree with the sound's own length): it is placed where it follows on.
// Samples wait here while a jump is judged, a few at most.
#pragma once

#include <array>
#include <cstdint>

#include "decode/capture_queue.h"

namespace qm {

class StreamTimeline {
 public:
  enum class Kind { Picture, Sound };

  // Most samples held at once while a jump is judged.
  static constexpr int kCapacity = 32;
  // Sound stamps within this of where the sound has got to follow on (decoder rounding).
  static constexpr int64_t kSoundToleranceHns = 200'000;
  // A jump of the sound is real once this much sound follows on from it.
  static constexpr int64_t kSoundRunHns = 5'000'000;
  // A jump of the picture is real once this many pictures follow on from it.
  static constexpr int kPictureRun = 4;

  struct Placed {
    SamplePtr sample;
    int64_t timeHns = 0;
    // Where the sample would have followed on from the one before it.
    int64_t expectedHns = 0;
    // Kept at its stamp although it jumped forward from expectedHns: a gap before it.
    bool jumped = false;
  };

  // Two streams whose clocks restart by about as much (joined files) take one correction,
  // the larger of the two: neither overlaps its own past, and the second file keeps its
  // own sync.
  static constexpr int64_t kSharedRestartHns = 10'000'000;

  // A new read of the stream: nothing held, no correction. pictureIntervalHns is the
  // picture's usual interval, for a picture stream. The partner is the other stream of
  // the file (it must outlive this one's use), or null.
  void start(Kind kind, int64_t pictureIntervalHns, StreamTimeline* partner = nullptr);

  // A sample as read, in file order, with the length of its sound (ignored for pictures).
  // Call only when !full().
  void add(SamplePtr sample, int64_t durationHns);
  // No more samples will come: what is held is judged with what there is.
  void endOfStream() { ended_ = true; }

  bool full() const { return count_ == kCapacity; }
  bool empty() const { return count_ == 0; }
  bool ended() const { return ended_; }
  // Whether the oldest sample's place is decided; otherwise more samples must be added.
  bool ready() const { return judge().verdict != Verdict::Wait; }
  // The oldest sample with its place. Call only when ready().
  Placed take();

  // The sample just taken at placedHns belongs at toHns: it and every later sample move
  // by the difference.
  void followOn(int64_t placedHns, int64_t toHns);

  int64_t lastPlacedHns() const { return lastPlacedHns_; }
  // Whether a sample has been placed yet.
  bool started() const { return started_; }
  // The corrected stamp of the newest sample held. Call only when !empty().
  int64_t newestStampHns() const { return stampAt(count_ - 1); }
  // The picture interval the stream keeps: the latest one between pictures that followed on.
  int64_t pictureIntervalHns() const { return intervalHns_; }

 private:
  enum class Verdict { Wait, Keep, Jumped, Damaged, Restart };
  struct Judgement {
    Verdict verdict = Verdict::Wait;
    int64_t placeHns = 0;
  };
  struct Entry {
    SamplePtr sample;
    int64_t stampHns = 0;
    int64_t durationHns = 0;
  };

  Judgement judge() const;
  // The correction a restart takes, given the one that continues this stream.
  int64_t restartDelta(int64_t deltaHns);
  Judgement judgeSoundJump(int64_t stampHns, int64_t jumpHns) const;
  Judgement judgePictureJump(int64_t stampHns) const;
  // The stamp of the i-th held sample on the stream's corrected clock.
  int64_t stampAt(int i) const;
  const Entry& at(int i) const { return window_[static_cast<size_t>((first_ + i) % kCapacity)]; }
  int64_t expectedHns() const;

  Kind kind_ = Kind::Sound;
  StreamTimeline* partner_ = nullptr;
  // Restarts of this stream, the correction the latest one left, and the partner's
  // restarts already matched with one of this stream's.
  int restarts_ = 0;
  int64_t restartShiftHns_ = 0;
  int partnerRestartsMatched_ = 0;
  std::array<Entry, kCapacity> window_;
  int first_ = 0;
  int count_ = 0;
  bool ended_ = false;
  bool started_ = false;  // a sample has been placed
  int64_t shiftHns_ = 0;
  int64_t lastPlacedHns_ = 0;
  int64_t lastDurationHns_ = 0;
  int64_t intervalHns_ = 0;
};

}  // namespace qm
