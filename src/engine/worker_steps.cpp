// The processing loops of a pass: interleaving, the frame-rate grid, silence insertion,
// end padding and the audio packets. Everything here runs per frame or per chunk and
// works in the buffers made at start-up.
#include <algorithm>
#include <vector>

#include "engine/conversion_worker.h"

namespace qm::worker {

namespace {

constexpr int64_t kHnsPerSecond = 10'000'000;
// Gaps up to 20 ms are jitter, not missing sound.
constexpr int64_t kSilenceThresholdHns = 200'000;
// A stream this far behind the other is kept moving (the picture repeated, the sound's
// end written) so that the writer never holds much of the other one.
constexpr int64_t kFarBehindHns = 10 * kHnsPerSecond;
// A source duration this much beyond the content's end is not the movie's length.
constexpr int64_t kDurationSlackHns = kHnsPerSecond;
// An encoder that never stops draining is broken; the movie is finished without the rest.
constexpr int kMaxDrainCalls = 4096;
// Container rounding moves a picture by a fraction of a millisecond: two pictures this
// close in distance to a grid time are equally near, and the next one in turn is shown.
constexpr int64_t kNearTieHns = 20'000;

int64_t Distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

// gap x channels x rate / 10^7 without overflowing the product.
int64_t SamplesInGap(int64_t gapHns, int64_t channels, int64_t rateHz) {
  const int64_t perSecond = channels * rateHz;
  return gapHns / kHnsPerSecond * perSecond + gapHns % kHnsPerSecond * perSecond / kHnsPerSecond;
}

}  // namespace

bool Worker::interleave() {
  while (videoRunning_ && audioRunning_) {
    // Ties go to video, the stream the grid and the progress follow.
    const bool videoTurn = lastVideoTimeHns_ <= lastAudioTimeHns_;
    if (!(videoTurn ? videoStep() : audioStep())) return false;
    // A stream whose next sample is not ready is behind in the file: the other goes on.
    const bool deferred = videoTurn ? videoDeferred_ : audioDeferred_;
    if (deferred && videoRunning_ && audioRunning_ && !stepBeside(videoTurn)) return false;
    if (!progress(targetHns_)) return false;
  }
  while (videoRunning_) {
    if (!finishAudioLeftBehind(targetHns_) || !videoStep() || !progress(targetHns_)) return false;
  }
  return audioTail();
}

bool Worker::stepBeside(bool videoDeferred) {
  if (!videoDeferred) return videoStep();
  // The picture is late in the file, or has ended without saying so yet: while the sound
  // runs far ahead, the current picture follows it on the grid.
  if (mayPadAlong(lastAudioTimeHns_)) return encodePicture();
  return audioStep();
}

bool Worker::mayPadAlong(int64_t soundHns) const {
  // Never beyond the duration: the end padding would stop there too.
  return gridHns() + kFarBehindHns < soundHns &&
         (sourceDurationHns_ == 0 ||
          gridHns() < sourceDurationHns_ - static_cast<int64_t>(frameDurationHns_));
}

bool Worker::audioTail() {
  while (audioRunning_) {
    // A long tail of sound takes the picture's end padding along with it.
    const bool padding = hasVideo_ && mayPadAlong(audioReachedHns());
    if (!(padding ? encodePicture() : audioStep())) return false;
    if (!progress(std::max(gridHns(), audioReachedHns()))) return false;
  }
  return true;
}

// Each grid time shows the picture whose time is nearest it: the one on screen at that
// moment. A source at the grid's rate maps one to one whatever its offset or rounding, a
// slower one repeats pictures evenly, a faster one drops them evenly.
bool Worker::videoStep() {
  targetHns_ = gridHns();
  // Pictures come in time order: once the one on screen is not before the grid time, no
  // later one is nearer.
  while (shownTimeHns_ < targetHns_) {
    if (!lookPicture_) {
      if (videoSourceEnded_) break;
      const Read read = readVideoFrame(audioRunning_);
      if (read == Read::Deferred) return true;
      if (read == Read::Ended) videoSourceEnded_ = true;
      // A picture read ahead of the sound waits for the sound's turn.
      if (read == Read::Sample && audioRunning_ && lastVideoTimeHns_ > lastAudioTimeHns_) {
        return true;
      }
      continue;
    }
    if (!lookChecked_) checkPictureGap();
    if (!lookIsNearer()) break;
    if (!advancePicture()) return false;
  }
  if (videoSourceEnded_ && !lookPicture_ && shownEncoded_) {
    // Every picture has been shown: the end padding takes the last one on.
    videoRunning_ = false;
    return true;
  }
  return encodePicture();
}

bool Worker::lookIsNearer() const {
  const int64_t shownHns = Distance(shownTimeHns_, targetHns_);
  const int64_t lookHns = Distance(lookTimeHns_, targetHns_);
  // The picture after the one shown at the previous grid time wins a tie: a source at the
  // grid's rate keeps its pace. Skipping further takes a clear lead.
  if (!advancedThisSlot_) return lookHns <= shownHns + kNearTieHns;
  return lookHns + kNearTieHns < shownHns;
}

bool Worker::advancePicture() {
  const int64_t timeHns = lookTimeHns_;
  // A picture that fails to convert keeps the previous one on screen in its place.
  convertFrame(std::move(lookPicture_));
  shownTimeHns_ = timeHns;
  advancedThisSlot_ = true;
  shownEncoded_ = false;
  return !outcome_;
}

void Worker::checkPictureGap() {
  // Beside the sound a pause of the picture lasts as long as the sound runs: the picture
  // waits for it. Once no sound runs beside it (it has ended, or the first of two passes
  // reads none), a pause is bounded by the content read so far.
  if (audioRunning_) return;
  lookChecked_ = true;
  const int64_t intervalHns =
      std::max(static_cast<int64_t>(frameDurationHns_), videoTimeline_.pictureIntervalHns());
  const int64_t fromHns = std::max(shownTimeHns_ + intervalHns, targetHns_);
  const int64_t gapHns = lookTimeHns_ - fromHns;
  if (gapHns <= intervalHns) return;
  if (gapHns <= fillBudgetHns()) {
    filledHns_ += gapHns;
    return;
  }
  videoTimeline_.followOn(lookTimeHns_, fromHns);
  lookTimeHns_ = fromHns;
  lastVideoTimeHns_ = fromHns;
}

int64_t Worker::gridHns() const {
  return static_cast<int64_t>(static_cast<double>(outputFrames_) * frameDurationHns_);
}

int64_t Worker::audioReachedHns() const {
  const int64_t rateHz = audioFormat_.sampleRateHz;
  return audioBaseHns_ + (rateHz > 0 ? audioFramesConsumed_ * kHnsPerSecond / rateHz : 0);
}

// The later of the two streams' real ends, or the source's duration when that is about
// where the content ends or before it.
int64_t Worker::paddingEndHns() const {
  int64_t endHns = lastVideoTimeHns_ + static_cast<int64_t>(frameDurationHns_);
  if (moviePass() && hasAudio_) {
    endHns = std::max(endHns, audioReachedHns());
  } else if (hasAudio_) {
    // The first of two passes does not decode the sound; the file's reader saw its end,
    // unless the stamps claim more gaps than the content supports: then its length tells.
    int64_t soundEndHns = source_->demuxedEndHns(1);
    const int64_t lengthEndHns = source_->demuxedSoundHns();
    if (soundEndHns != kNoTimeHns && lengthEndHns != kNoTimeHns && soundEndHns > lengthEndHns &&
        soundEndHns - lengthEndHns > fillBudgetHns()) {
      soundEndHns = lengthEndHns;
    }
    if (soundEndHns != kNoTimeHns) endHns = std::max(endHns, soundEndHns);
  }
  if (sourceDurationHns_ > 0 && sourceDurationHns_ <= endHns + kDurationSlackHns) {
    return sourceDurationHns_;
  }
  return endHns;
}

bool Worker::convertFrame(SamplePtr picture) {
  if (!picture || picture->length() < picture_.frameBytes) return false;
  const uint8_t* out = nullptr;
  const int size = converter_->convert(picture->data(), picture_.strideBytes, out);
  if (size <= 0 || !out) return false;
  pictureData_ = out;
  pictureSize_ = size;
  shownPicture_ = std::move(picture);
  return true;
}

bool Worker::encodePicture() {
  EncodedFrame frame;
  // A picture the library failed on is a frame without output; the grid goes on.
  videoEncoder_->encode({pictureData_, static_cast<size_t>(pictureSize_)}, frame);
  if (!writeVideoSample(frame)) return false;
  ++outputFrames_;
  advancedThisSlot_ = false;
  shownEncoded_ = true;
  return true;
}

bool Worker::writeVideoSample(const EncodedFrame& frame) {
  if (!moviePass()) return true;
  if (!decoderConfigStored_) {
    const std::span<const uint8_t> config = videoEncoder_->decoderConfig();
    writer_->setDecoderConfig(videoStream_, std::vector<uint8_t>(config.begin(), config.end()));
    decoderConfigStored_ = true;
  }
  if (frame.bytes.empty()) return true;
  Packet packet;
  packet.data = frame.bytes.data();
  packet.size = static_cast<int>(frame.bytes.size());
  packet.stream = videoStream_;
  packet.flags = frame.keyFrame ? kPacketFlagKey : 0;
  // In the track's clock, which counts frameRate.den per frame.
  packet.dts = frame.decodeFrame * video_.frameRate.den;
  packet.pts = frame.presentationFrame * video_.frameRate.den;
  return checkWrite(writer_->writePacket(packet));
}

bool Worker::drainVideoEncoder() {
  // The pictures an encoder held back (looking ahead, reordering) are still to come; the
  // first of two passes needs them too, for complete statistics.
  EncodedFrame frame;
  for (int call = 0; call < kMaxDrainCalls; ++call) {
    if (cancelIfStopped()) return false;
    if (!videoEncoder_->drain(frame)) break;
    if (!writeVideoSample(frame)) return false;
  }
  return true;
}

bool Worker::padVideo() {
  if (!hasVideo_) return true;
  progressEndHns_ = paddingEndHns();
  const double endHns = static_cast<double>(progressEndHns_) - frameDurationHns_;
  auto more = [&] {
    // The second of two passes makes exactly the frames the first one measured.
    if (moviePass() && firstPassFrames_ >= 0) {
      return static_cast<int64_t>(outputFrames_) < firstPassFrames_;
    }
    return static_cast<double>(gridHns()) < endHns;
  };
  while (more()) {
    if (!finishAudioLeftBehind(gridHns())) return false;
    if (!encodePicture() || !progress(gridHns())) return false;
  }
  return true;
}

bool Worker::finishAudioLeftBehind(int64_t gridHns) {
  // Sound that ended long ago is written out: the pictures need not wait for it.
  if (audioFinished_ || gridHns <= audioReachedHns() + kFarBehindHns) return true;
  return finishAudio();
}

bool Worker::finishAudio() {
  if (audioFinished_) return true;
  audioFinished_ = true;
  if (!drainAudioEncoder()) return false;
  return checkWrite(writer_->endStream(audioStream_));
}

bool Worker::audioStep() {
  if (audioDeferred_) {
    // The chunk in hand is encoded already: only the next one is missing.
    if (readAudioChunk(videoRunning_) == Read::Ended) audioRunning_ = false;
    return true;
  }
  const int64_t channels = audioFormat_.channels;
  const int64_t rateHz = audioFormat_.sampleRateHz;
  const int64_t expectedHns = audioReachedHns();
  // Compared before subtracting: a wild timestamp must not overflow the gap.
  if (lastAudioTimeHns_ > expectedHns && lastAudioTimeHns_ - expectedHns > kSilenceThresholdHns &&
      hasVideo_ && !videoRunning_) {
    // Beside the picture a gap lasts no longer than the picture runs; past its end the
    // content read so far bounds it.
    const int64_t gapHns = lastAudioTimeHns_ - expectedHns;
    if (gapHns <= fillBudgetHns()) {
      filledHns_ += gapHns;
    } else {
      audioTimeline_.followOn(lastAudioTimeHns_, expectedHns);
      lastAudioTimeHns_ = expectedHns;
    }
  }
  if (lastAudioTimeHns_ > expectedHns && lastAudioTimeHns_ - expectedHns > kSilenceThresholdHns) {
    const int64_t samples = SamplesInGap(lastAudioTimeHns_ - expectedHns, channels, rateHz);
    const int64_t frames = (samples + channels - 1) / channels;  // whole sample frames
    if (!encodeSilence(frames)) return false;
    audioFramesConsumed_ += frames;
  }
  if (audioChunk_) {
    const int64_t frames = audioChunk_->audioFrames();
    const PcmBlock block{audioChunk_->data(), frames, frames * audioFormat_.bytesPerSample()};
    if (!encodePcm(block)) return false;
    audioFramesConsumed_ += frames;
    audioChunk_.reset();
  }
  if (readAudioChunk(videoRunning_) == Read::Ended) audioRunning_ = false;
  return true;
}

bool Worker::adoptAudioFormat(const AudioFormat& format) {
  if (format.frameBytes() <= 0 || format.sampleRateHz <= 0) return false;
  if (resampler_ || NeedsResample(format, audio_)) {
    // A fresh conversion: the one so far stays in use should this one be refused.
    std::unique_ptr<AudioResampler> resampler = factory_->createAudioResampler();
    if (!resampler || !resampler->open(format, audio_.channels, audio_.sampleRateHz)) return false;
    resampler_ = std::move(resampler);
  }
  if (!makeSilence(format)) return false;
  audioBaseHns_ = audioReachedHns();
  audioFramesConsumed_ = 0;
  audioFormat_ = format;
  return true;
}

bool Worker::encodeSilence(int64_t frames) {
  // In pieces, so that every counted frame fits the conversion buffers and is encoded.
  // An hour of silence takes a while to encode: a stop is looked for between pieces.
  while (frames > 0 && !cancelIfStopped()) {
    const int64_t piece = std::min(frames, kSilenceFrames);
    if (!encodePcm({silence_.get(), piece, piece * audioFormat_.bytesPerSample()})) return false;
    frames -= piece;
  }
  return !cancelIfStopped();
}

bool Worker::encodePcm(const PcmBlock& block) {
  const int64_t pieceFrames = PieceFramesOf(audioFormat_);
  for (int64_t first = 0; first < block.frames; first += pieceFrames) {
    const PcmBlock piece =
        SliceOf(audioFormat_, block, first, std::min(pieceFrames, block.frames - first));
    const uint8_t* in = piece.data;
    int inBytes = static_cast<int>(piece.frames * audioFormat_.frameBytes());
    if (resampler_) {
      inBytes =
          std::min(resampler_->convert(resampled_.get(), outputCapacity_, piece), outputCapacity_);
      // Sound the library refuses would be lost without a word: the movie would end up
      // silent or short and still count as converted.
      if (inBytes < 0) {
        return fail(FailureCode::InputUnsupported, "the sound could not be converted",
                    "the resampler refused a block of " + DescribeAudioFormat(audioFormat_));
      }
      in = resampled_.get();
      if (inBytes == 0) continue;
    }
    std::span<const uint8_t> input(in, static_cast<size_t>(inBytes));
    std::span<const uint8_t> frame;
    while (audioEncoder_->encode(input, frame)) {
      if (!writeAudioFrame(frame)) return false;
    }
  }
  return true;
}

bool Worker::drainAudioEncoder() {
  std::span<const uint8_t> frame;
  for (int call = 0; call < kMaxDrainCalls; ++call) {
    if (cancelIfStopped()) return false;
    if (!audioEncoder_->drain(frame)) break;
    if (!writeAudioFrame(frame)) return false;
  }
  return true;
}

bool Worker::writeAudioFrame(std::span<const uint8_t> frame) {
  // The writer copies what it keeps, so the packet points into the encoder.
  Packet packet;
  packet.data = frame.data();
  packet.size = static_cast<int>(frame.size());
  packet.stream = audioStream_;
  packet.flags = kPacketFlagKey;
  return checkWrite(writer_->writePacket(packet));
}

bool Worker::checkWrite(int writeResult) {
  // -1: the writer refused one packet. Any other non-zero value is the output's write
  // error (a negative errno): the file itself cannot be written, and every further frame
  // would be lost as well.
  if (writeResult != 0 && writeResult != -1) return failWrite("writing", writeResult);
  return true;
}

// Measured by time against the source's duration (or the padding's end) while that
// holds; by the reader's place in the file when the duration is unknown or proves wrong.
bool Worker::progress(int64_t timeHns) {
  int percent = -1;
  if (progressEndHns_ > 0 && timeHns <= progressEndHns_) {
    percent = static_cast<int>(std::max<int64_t>(timeHns, 0) * 100 / progressEndHns_);
  }
  const int permille = source_->readPermille();
  if (permille >= 0 && (percent < 0 || permille / 10 > percent + 25)) percent = permille / 10;
  percent = std::clamp(std::max(percent, lastPercent_), 0, 99);
  lastPercent_ = percent;
  if (job_.onProgress) job_.onProgress(percent, passesLeft_);
  return !cancelIfStopped();
}

}  // namespace qm::worker
