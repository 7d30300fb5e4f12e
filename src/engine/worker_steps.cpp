// The processing loops of a pass: interleaving, the frame-rate grid, silence insertion,
// end padding and the audio packets. Everything here runs per frame or per chunk and
// works in the buffers made at start-up.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/conversion_worker.h"

namespace qm::worker {

namespace {

constexpr int64_t kHnsPerSecond = 10'000'000;
// Gaps up to 20 ms are jitter, not missing sound.
constexpr int64_t kSilenceThresholdHns = 200'000;
// A stream that jumps further ahead than this carries a broken timestamp.
constexpr int64_t kMaxJumpHns = 3600 * kHnsPerSecond;
// An encoder that never stops draining is broken; the movie is finished without the rest.
constexpr int kMaxDrainCalls = 4096;

// gap x channels x rate / 10^7 without overflowing the product.
int64_t SamplesInGap(int64_t gapHns, int64_t channels, int64_t rateHz) {
  const int64_t perSecond = channels * rateHz;
  return gapHns / kHnsPerSecond * perSecond + gapHns % kHnsPerSecond * perSecond / kHnsPerSecond;
}

// A sample stamped more than an hour after the time its stream has reached (the end of
// the sound so far; the picture after the previous one) comes from a
// damaged file or a timer that jumped: filling the hour with repeated pictures or silence
// would keep the conversion busy for nothing (and a jump of years, for ever). The stream
// follows on instead, and its later samples keep the correction.
int64_t FollowOn(int64_t timeHns, int64_t reachedHns, int64_t& shiftHns) {
  // Bounds far beyond any film keep every sum and difference here within 64 bits.
  constexpr int64_t kTimeLimitHns = int64_t{1} << 60;
  timeHns = std::clamp(timeHns, -kTimeLimitHns, kTimeLimitHns) + shiftHns;
  timeHns = std::clamp(timeHns, -kTimeLimitHns, kTimeLimitHns);
  if (timeHns - reachedHns > kMaxJumpHns) {
    shiftHns = std::clamp(shiftHns - (timeHns - reachedHns), -2 * kTimeLimitHns, int64_t{0});
    return reachedHns;
  }
  return timeHns;
}

}  // namespace

bool Worker::Interleave() {
  while (audioRunning_) {
    if (!videoRunning_) break;
    // Ties go to video, the stream the grid and the progress follow.
    const bool ok = lastVideoTimeHns_ <= lastAudioTimeHns_ ? VideoStep() : AudioStep();
    if (!ok || !Progress()) return false;
  }
  while (videoRunning_) {
    if (!VideoStep() || !Progress()) return false;
  }
  // The audio tail is short and reports nothing: the grid no longer moves.
  while (audioRunning_) {
    if (!AudioStep()) return false;
  }
  return true;
}

bool Worker::VideoStep() {
  targetHns_ = static_cast<int64_t>(static_cast<double>(outputFrames_) * frameDurationHns_);
  if (targetHns_ > lastVideoTimeHns_) {
    // The current picture is too early for this grid time: fetch the next one.
    if (!ReadVideoFrame()) {
      videoRunning_ = false;
      return true;
    }
    ConvertFrame();
    return true;
  }
  return EncodePicture();
}

bool Worker::ReadVideoFrame() {
  int64_t timeHns = 0;
  if (source_->ReadSample(rawFrame_.get(), picture_.frameBytes, timeHns, 0) <= 0) return false;
  // After a jump the picture takes the next grid slot after the previous one.
  const int64_t nextHns = lastVideoTimeHns_ + static_cast<int64_t>(frameDurationHns_);
  lastVideoTimeHns_ = FollowOn(timeHns, nextHns, videoShiftHns_);
  return true;
}

bool Worker::ConvertFrame() {
  const uint8_t* out = nullptr;
  const int size = converter_->Convert(rawFrame_.get(), picture_.strideBytes, out);
  // A picture that fails to convert keeps the previous one on screen.
  if (size <= 0 || !out) return false;
  pictureData_ = out;
  pictureSize_ = size;
  return true;
}

bool Worker::EncodePicture() {
  bool keyFrame = false;
  int size = videoEncoder_->Encode(pictureData_, pictureSize_, encodedVideo_.get(),
                                   encodedCapacity_, keyFrame);
  // A library error is a frame without output, not a packet size.
  size = std::clamp(size, 0, encodedCapacity_);
  if (moviePass()) {
    if (!decoderConfigStored_) {
      const uint8_t* bytes = nullptr;
      const int configSize = videoEncoder_->GetDecoderConfig(bytes);
      std::vector<uint8_t> config;
      if (bytes && configSize > 0) config.assign(bytes, bytes + configSize);
      writer_->setDecoderConfig(videoStream_, std::move(config));
      decoderConfigStored_ = true;
    }
    if (size > 0 &&
        !CheckWrite(writer_->writeFrame(encodedVideo_.get(), size, videoStream_, keyFrame))) {
      return false;
    }
  }
  ++outputFrames_;
  return true;
}

bool Worker::PadVideo() {
  if (!hasVideo_) return true;
  const double endHns = static_cast<double>(movieDurationHns_) - frameDurationHns_;
  while (static_cast<double>(static_cast<int64_t>(static_cast<double>(outputFrames_) *
                                                  frameDurationHns_)) < endHns) {
    if (!EncodePicture()) return false;
  }
  return true;
}

bool Worker::AudioStep() {
  const int64_t channels = audioFormat_.channels;
  const int64_t rateHz = audioFormat_.samplesPerSec;
  const int64_t bits = audioFormat_.bitsPerSample;
  const int64_t expectedHns = audioSamplesConsumed_ * kHnsPerSecond / (channels * rateHz);
  // Compared before subtracting: a wild timestamp must not overflow the gap.
  if (lastAudioTimeHns_ > expectedHns && lastAudioTimeHns_ - expectedHns > kSilenceThresholdHns) {
    int64_t samples = SamplesInGap(lastAudioTimeHns_ - expectedHns, channels, rateHz);
    samples = (samples + channels - 1) / channels * channels;  // whole sample frames
    if (!EncodeSilence(samples)) return false;
    audioSamplesConsumed_ += samples;
  }
  if (!EncodePcm(audioIn_.get(), audioBytesRead_)) return false;
  audioSamplesConsumed_ += int64_t{audioBytesRead_} * 8 / bits;
  if (!ReadAudioChunk()) audioRunning_ = false;
  return true;
}

bool Worker::ReadAudioChunk() {
  int64_t timeHns = 0;
  const int bytes = source_->ReadSample(audioIn_.get(), audioInCapacity_, timeHns, 1);
  if (bytes <= 0) return false;
  audioBytesRead_ = std::min(bytes, audioInCapacity_);
  const int64_t reachedHns = audioSamplesConsumed_ * kHnsPerSecond /
                             (int64_t{audioFormat_.channels} * audioFormat_.samplesPerSec);
  lastAudioTimeHns_ = FollowOn(timeHns, reachedHns, audioShiftHns_);
  return true;
}

bool Worker::EncodeSilence(int64_t samples) {
  int64_t bytes = samples * audioFormat_.bitsPerSample / 8;
  // In pieces, so that every counted sample fits the conversion buffers and is encoded.
  while (bytes > 0) {
    const int64_t piece = std::min(bytes, audioPlan_.pieceBytes);
    if (!EncodePcm(silence_.get(), piece)) return false;
    bytes -= piece;
  }
  return true;
}

bool Worker::EncodePcm(const uint8_t* pcm, int64_t bytes) {
  for (int64_t offset = 0; offset < bytes; offset += audioPlan_.pieceBytes) {
    const uint8_t* in = pcm + offset;
    int inBytes = static_cast<int>(std::min(bytes - offset, audioPlan_.pieceBytes));
    if (resampler_) {
      inBytes = std::min(resampler_->Convert(resampled_.get(), outputCapacity_, in, inBytes),
                         outputCapacity_);
      in = resampled_.get();
      if (inBytes <= 0) continue;
    }
    bool unused = false;
    const int written = audioEncoder_->Encode(in, inBytes, aacOut_.get(), outputCapacity_, unused);
    if (written > 0 && !WriteAudioRecords(aacOut_.get(), std::min(written, outputCapacity_))) {
      return false;
    }
  }
  return true;
}

bool Worker::DrainAudioEncoder() {
  for (int call = 0; call < kMaxDrainCalls; ++call) {
    const int written = audioEncoder_->Flush(aacOut_.get(), outputCapacity_);
    if (written <= 0) break;
    if (!WriteAudioRecords(aacOut_.get(), std::min(written, outputCapacity_))) return false;
  }
  return true;
}

bool Worker::WriteAudioRecords(const uint8_t* records, int bytes) {
  int offset = 0;
  while (offset + 2 <= bytes) {
    uint16_t length = 0;
    std::memcpy(&length, records + offset, sizeof length);
    offset += 2;
    if (length > bytes - offset) break;  // a truncated record is not a frame
    // The writer copies what it keeps, so the packet points into the output buffer.
    Packet packet;
    packet.data = records + offset;
    packet.size = length;
    packet.stream = audioStream_;
    packet.flags = kPacketFlagKey;
    if (!CheckWrite(writer_->writePacket(packet))) return false;
    offset += length;
  }
  return true;
}

bool Worker::CheckWrite(int writeResult) {
  // -1: the writer refused one packet. Any other non-zero value is the output's write
  // error (a negative errno): the file itself cannot be written, and every further frame
  // would be lost as well.
  if (writeResult != 0 && writeResult != -1)
    return Fail("write error on the output file (disk full?)");
  return true;
}

bool Worker::Progress() {
  int64_t percent = targetHns_ * 100 / movieDurationHns_;
  percent = std::clamp<int64_t>(percent, 0, 99);
  if (sink_ && sink_->OnProgress(static_cast<int>(percent), passesLeft_) == 0) {
    outcome_ = Outcome::Canceled;
    return false;
  }
  return true;
}

}  // namespace qm::worker
