// Reading the source's pictures and sound blocks and placing them on the movie's time
// line: the stamps are judged by their stream (see StreamTimeline), a jump far ahead by
// the other stream, and what may be filled where the streams do not run side by side by
// the content read so far.
#include <algorithm>

#include "engine/conversion_worker.h"

namespace qm::worker {

namespace {

constexpr int64_t kHnsPerSecond = 10'000'000;
// A stream that jumps further than this from where it has got to, without the other
// stream being there too, carries a broken timestamp.
constexpr int64_t kMaxJumpHns = 10 * kHnsPerSecond;
// No gap, confirmed or not, is filled beyond this.
constexpr int64_t kMaxGapHns = 3600 * kHnsPerSecond;
// Bounds far beyond any film keep every sum and difference here within 64 bits.
constexpr int64_t kTimeLimitHns = int64_t{1} << 60;

int64_t SoundLengthHns(const Sample& sample) {
  const int64_t rateHz = sample.audioFormat().sampleRateHz;
  return rateHz > 0 ? sample.audioFrames() * kHnsPerSecond / rateHz : 0;
}

}  // namespace

Worker::Read Worker::fillTimeline(bool audio, bool mayDefer) {
  StreamTimeline& timeline = audio ? audioTimeline_ : videoTimeline_;
  bool& deferred = audio ? audioDeferred_ : videoDeferred_;
  deferred = false;
  while (!timeline.ready()) {
    if (timeline.ended()) return Read::Ended;
    // A sound that starts late is judged by the sound after it; the picture before it in
    // the file is read first.
    if (audio && mayDefer && !timeline.started() && !timeline.empty() && videoRunning_ &&
        timeline.newestStampHns() > lastVideoTimeHns_) {
      deferred = true;
      return Read::Deferred;
    }
    SamplePtr sample;
    SampleRead read = SampleRead::Ended;
    if (audio) {
      read = mayDefer ? source_->tryReadAudio(sample) : source_->readAudio(sample);
    } else {
      read = mayDefer ? source_->tryReadVideo(sample) : source_->readVideo(sample);
    }
    if (read == SampleRead::Deferred) {
      deferred = true;
      return Read::Deferred;
    }
    if (read != SampleRead::Sample || !sample) {
      timeline.endOfStream();
      continue;
    }
    const int64_t lengthHns = audio ? SoundLengthHns(*sample) : 0;
    if (audio) {
      soundReadHns_ = std::min(soundReadHns_ + lengthHns, kTimeLimitHns);
    } else {
      ++picturesRead_;
    }
    timeline.add(std::move(sample), lengthHns);
  }
  return Read::Sample;
}

Worker::Read Worker::readVideoFrame(bool mayDefer) {
  const Read read = fillTimeline(false, mayDefer);
  if (read != Read::Sample) return read;
  StreamTimeline::Placed placed = videoTimeline_.take();
  lookTimeHns_ = confirmFarJump(videoTimeline_, placed, false);
  lookPicture_ = std::move(placed.sample);
  lookChecked_ = false;
  lastVideoTimeHns_ = lookTimeHns_;
  lookForThumbnail();
  return Read::Sample;
}

Worker::Read Worker::readAudioChunk(bool mayDefer) {
  const Read read = fillTimeline(true, mayDefer);
  if (read != Read::Sample) return read;
  StreamTimeline::Placed placed = audioTimeline_.take();
  lastAudioTimeHns_ = confirmFarJump(audioTimeline_, placed, true);
  // A block in a format that cannot be converted is left out; its time is filled with
  // silence like any other gap.
  if (placed.sample->audioFormat() != audioFormat_ &&
      !adoptAudioFormat(placed.sample->audioFormat())) {
    return !outcome_ ? Read::Sample : Read::Ended;
  }
  audioChunk_ = std::move(placed.sample);
  return Read::Sample;
}

// A jump far ahead that the other stream has not made too comes from a damaged file or a
// timer that jumped (a pause in the sound while the picture runs is real). Filling it
// with repeated pictures or silence would keep the conversion busy for nothing: the
// stream follows on instead, and its later samples keep the correction.
int64_t Worker::confirmFarJump(StreamTimeline& timeline, const StreamTimeline::Placed& placed,
                               bool audio) {
  const int64_t timeHns = placed.timeHns;
  const int64_t expectedHns = placed.expectedHns;
  if (!placed.jumped || timeHns - expectedHns <= kMaxJumpHns) return timeHns;
  // Where the other stream is in the file; without it, what the worker has read of it.
  int64_t otherHns = kNoTimeHns;
  const bool otherPresent = audio ? hasVideo_ : hasAudio_;
  if (otherPresent) {
    otherHns = source_->demuxedEndHns(audio ? 0 : 1);
    if (otherHns != kNoTimeHns) {
      otherHns = std::clamp(otherHns, -kTimeLimitHns, kTimeLimitHns);
    } else if (audio || moviePass()) {
      otherHns = audio ? lastVideoTimeHns_ : lastAudioTimeHns_;
    }
  }
  const bool confirmed = otherHns != kNoTimeHns && timeHns - otherHns <= kMaxJumpHns &&
                         timeHns - expectedHns <= kMaxGapHns &&
                         (sourceDurationHns_ == 0 || timeHns <= sourceDurationHns_ + kMaxJumpHns);
  if (confirmed) return timeHns;
  timeline.followOn(timeHns, expectedHns);
  return expectedHns;
}

int64_t Worker::fillBudgetHns() const {
  int64_t soundHns = soundReadHns_;
  if (!moviePass() && hasAudio_) {
    // The first of two passes decodes no sound; the file's reader saw how much there is,
    // by its samples where the codec tells them, by its stamps otherwise.
    int64_t demuxedHns = source_->demuxedSoundHns();
    if (demuxedHns == kNoTimeHns) demuxedHns = source_->demuxedEndHns(1);
    if (demuxedHns != kNoTimeHns) soundHns = std::clamp<int64_t>(demuxedHns, 0, kTimeLimitHns);
  }
  const int64_t picturesHns =
      std::min(picturesRead_, kTimeLimitHns / std::max<int64_t>(creditedPictureHns_, 1)) *
      creditedPictureHns_;
  return std::max(soundHns, picturesHns) + static_cast<int64_t>(frameDurationHns_) - filledHns_;
}

}  // namespace qm::worker
