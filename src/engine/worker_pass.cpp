// One pass of a job: its components, its first samples, and what ends it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/conversion_worker.h"
#include "engine/movie_title.h"

namespace qm::worker {

namespace {

std::string EncoderError(const char* what, const std::string& error) {
  std::string reason = std::string("the ") + what + " could not be started";
  if (!error.empty()) reason += ": " + error;
  return reason;
}

}  // namespace

bool Worker::runPass() {
  if (twoPasses_ && passesLeft_ == 1) video_.pass = 2;
  if (hasVideo_ && !openVideoEncoder()) return false;
  // The first of two passes reads video alone; audio left unread would hold the source up.
  if (passesLeft_ > 1 && hasAudio_) source_->setAudioEndOfStream();
  if (moviePass() && !openMovieComponents()) return false;
  outputFrames_ = 0;
  audioBaseHns_ = 0;  // before the first read: it places the first sound
  audioFramesConsumed_ = 0;
  targetHns_ = 0;
  progressEndHns_ = sourceDurationHns_;
  lastPercent_ = 0;
  audioFinished_ = !(moviePass() && hasAudio_);
  if (!readFirstSamples()) return false;

  if (!interleave()) return false;
  if (!padVideo()) return false;
  if (hasVideo_ && !drainVideoEncoder()) return false;
  if (!finishAudio()) return false;
  if (twoPasses_ && !moviePass()) firstPassFrames_ = static_cast<int64_t>(outputFrames_);
  return finishPass();
}

bool Worker::openVideoEncoder() {
  std::string error;
  videoEncoder_ = factory_->createVideoEncoder(job_.codec, video_, error);
  if (!videoEncoder_) return fail(EncoderError("video encoder", error));
  return true;
}

bool Worker::openMovieComponents() {
  if (hasAudio_) {
    if (audioPlan_.needResample) {
      resampler_ = factory_->createAudioResampler();
      if (!resampler_) return fail("the sound converter is not available");
      if (!resampler_->open(audioFormat_, audio_.channels, audio_.sampleRate)) {
        return fail("the sound cannot be converted to " + std::to_string(audio_.sampleRate) +
                    " Hz, " + std::to_string(audio_.channels) + " channels");
      }
    }
    std::string error;
    audioEncoder_ = factory_->createAudioEncoder(audio_, error);
    if (!audioEncoder_) return fail(EncoderError("sound encoder", error));
  }
  return openWriter();
}

bool Worker::openWriter() {
  // The file claimed when the job started; a worker run without one creates its path, but
  // never over an existing file.
  FilePtr file = std::move(job_.outputFile);
  if (!file) {
    file.reset(std::fopen(job_.outputPath.c_str(), "wbx"));
    if (!file) return fail("cannot create the output file " + job_.outputPath);
  }
  outputCreated_ = true;
  writer_ = factory_->createMp4Writer(BrandMode::Psp, std::move(file));
  if (!writer_) return fail("the movie writer is not available");
  if (hasVideo_) {
    VideoStreamParams stream;
    stream.codec = job_.codec;
    stream.bitrateKbps = video_.bitrateKbps;
    stream.width = video_.width;
    stream.height = video_.height;
    stream.timescale = video_.fpsNum;
    stream.frameDuration = video_.fpsDen;
    videoStream_ = writer_->addVideoStream(stream);
  }
  if (hasAudio_) {
    AudioStreamParams stream;
    stream.bitrateKbps = audio_.bitrateKbps;
    stream.sampleRateHz = audio_.sampleRate;
    stream.channels = audio_.channels;
    stream.samplesPerFrame = audioEncoder_->samplesPerChannel();
    audioStream_ = writer_->addAudioStream(stream);
    const std::span<const uint8_t> config = audioEncoder_->decoderConfig();
    writer_->setDecoderConfig(audioStream_, std::vector<uint8_t>(config.begin(), config.end()));
  }
  writer_->setMovieMetadata(MovieMetadataFor(job_.movie, LocalTimeNow()));
  writer_->writeHeader();
  return true;
}

bool Worker::readFirstSamples() {
  videoTimeline_.start(StreamTimeline::Kind::Picture, pictureIntervalHns_, &audioTimeline_);
  audioTimeline_.start(StreamTimeline::Kind::Sound, 0, &videoTimeline_);
  videoDeferred_ = false;
  audioDeferred_ = false;
  videoSourceEnded_ = false;
  lookPicture_.reset();
  shownPicture_.reset();
  pictureData_ = nullptr;
  picturesRead_ = 0;
  soundReadHns_ = 0;
  filledHns_ = 0;
  lastVideoTimeHns_ = 0;
  lastAudioTimeHns_ = 0;
  audioChunk_.reset();
  videoRunning_ = hasVideo_;
  audioRunning_ = false;
  const bool readsAudio = moviePass() && hasAudio_;
  bool audioStarted = false;
  auto startAudio = [&] {
    audioStarted = true;
    if (readAudioChunk(hasVideo_) == Read::Ended) {
      return fail("the sound stream of the input delivered no sound");
    }
    audioRunning_ = true;  // a deferred first chunk is read in the interleaving
    return true;
  };
  if (hasVideo_) {
    // Sound far ahead of the first picture in the file is encoded while the picture is
    // waited for: it could not be held until then.
    Read read = readVideoFrame(readsAudio);
    while (read == Read::Deferred) {
      if (stopped()) return false;
      if (!(audioStarted ? audioStep() : startAudio())) return false;
      read = readVideoFrame(audioRunning_);
    }
    if (read == Read::Ended) return fail("the video stream of the input delivered no picture");
    if (moviePass() && !startThumbnail()) return false;
    if (!advancePicture() || !shownPicture_) {
      return fail("the first picture of the input could not be converted");
    }
    advancedThisSlot_ = false;
  }
  if (readsAudio && !audioStarted && !startAudio()) return false;
  return true;
}

bool Worker::finishPass() {
  --passesLeft_;
  // Closing the first pass's encoder completes its statistics for the second.
  videoEncoder_.reset();
  audioEncoder_.reset();
  if (writer_) {
    const int result = writer_->finish();
    writer_.reset();
    if (result != 0) return fail("write error on the output file (disk full?)");
    movieFinished_ = true;
    writeThumbnail();
  }
  return true;
}

bool Worker::rebuildSource() {
  const SourceRebuildPolicy policy = CurrentSourceRebuildPolicy();
  // Nothing wakes this wait but a stop: the pause is what lets the file settle.
  std::mutex mutex;
  std::condition_variable_any pause;
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    source_->close();
    {
      std::unique_lock lock(mutex);
      pause.wait_for(lock, job_.stop, std::chrono::milliseconds(policy.delayMs),
                     [] { return false; });
    }
    if (stopped()) return false;
    if (source_->open(nullptr)) return true;
  }
  return fail("the input could not be read again for the second pass");
}

}  // namespace qm::worker
