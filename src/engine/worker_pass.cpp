// One pass of a job: its components, its first samples, and what ends it.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/conversion_worker.h"
#include "engine/movie_title.h"

namespace qm::worker {

bool Worker::runPass() {
  // The video encoder is made anew on every pass. Other components exist only on the movie pass.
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
  // With no sound written this pass, finishAudio must not touch an audio stream or writer that
  // does not exist.
  audioFinished_ = !(moviePass() && hasAudio_);
  if (!readFirstSamples()) return false;

  // The steps must run in this order. Padding continues the grid the interleaving left, draining
  // follows the last encoded picture, and the audio stream is ended before the writer's index is
  // written in finishPass.
  if (!interleave()) return false;
  if (!padVideo()) return false;
  if (hasVideo_ && !drainVideoEncoder()) return false;
  if (!finishAudio()) return false;
  // The second pass's padding stops at this count, so both passes encode the same number of
  // frames.
  if (twoPasses_ && !moviePass()) firstPassFrames_ = static_cast<int64_t>(outputFrames_);
  return finishPass();
}

VideoEncoderParams Worker::videoEncoderParams() const {
  VideoEncoderParams params;
  params.bitrateKbps = video_.bitrateKbps;
  // Only a two-pass job tells the encoder its pass and statistics file; a single pass leaves the
  // defaults.
  if (twoPasses_) {
    params.pass = moviePass() ? EncoderPass::Second : EncoderPass::First;
    params.statsFile = statsFile_.path();
  }
  params.width = video_.width;
  params.height = video_.height;
  params.frameRate = video_.frameRate;
  params.pixelFormat = pictureFormat_;
  params.quality = video_.quality;
  params.h264Profile = video_.h264Profile;
  return params;
}

bool Worker::failEncoder(const std::string& what, const std::string& error) {
  // The factory says why an encoder refused; without a word there was no such encoder.
  if (error.empty()) {
    return fail(FailureCode::Internal, "no " + what + " encoder is available",
                "the component factory made no " + what + " encoder");
  }
  return fail(FailureCode::EncoderRefused,
              "the " + what + " encoder could not be started with these settings", error);
}

bool Worker::openVideoEncoder() {
  std::string error;
  videoEncoder_ = factory_->createVideoEncoder(job_.codec, videoEncoderParams(), error);
  if (!videoEncoder_) return failEncoder("video", error);
  return true;
}

bool Worker::openMovieComponents() {
  if (hasAudio_) {
    // The resampler is opened only when the source is not already interleaved 16-bit PCM at the
    // output rate and channel count.
    if (audioPlan_.needResample) {
      resampler_ = factory_->createAudioResampler();
      if (!resampler_) {
        return fail(FailureCode::Internal, "the sound converter is not available",
                    "the component factory made no resampler");
      }
      if (!resampler_->open(audioFormat_, audio_.channels, audio_.sampleRateHz)) {
        return fail(FailureCode::InputUnsupported,
                    "the sound cannot be converted to " + std::to_string(audio_.sampleRateHz) +
                        " Hz, " + std::to_string(audio_.channels) + " channels",
                    "resampler refused " + DescribeAudioFormat(audioFormat_));
      }
    }
    std::string error;
    // The audio encoder must exist before openWriter, which reads its frame size and decoder
    // configuration into the audio stream.
    audioEncoder_ = factory_->createAudioEncoder(
        AudioEncoderParams{audio_.bitrateKbps, audio_.sampleRateHz, audio_.channels}, error);
    if (!audioEncoder_) return failEncoder("sound", error);
  }
  return openWriter();
}

bool Worker::openWriter() {
  // The file claimed when the job started; a worker run without one creates its path, but
  // never over an existing file.
  FilePtr file = std::move(job_.outputFile);
  if (!file) {
    // "x" makes fopen fail when the file already exists.
    file.reset(std::fopen(job_.outputPath.c_str(), "wbx"));
    if (!file) {
      // errno is kept before any other call can change it.
      const int errorNumber = errno;
      return fail(WriteFailureCode(errorNumber) == FailureCode::DiskFull
                      ? FailureCode::DiskFull
                      : FailureCode::OutputNotWritable,
                  "the movie cannot be created in its folder",
                  ErrnoDetail("creating " + job_.outputPath, errorNumber));
    }
  }
  // Set as soon as the file exists on disk, even if the writer below cannot be made.
  outputCreated_ = true;
  writer_ = factory_->createMp4Writer(BrandMode::Psp, std::move(file));
  if (!writer_) {
    return fail(FailureCode::Internal, "the movie writer is not available",
                "the component factory made no writer");
  }
  if (hasVideo_) {
    VideoStreamParams stream;
    stream.codec = job_.codec;
    stream.bitrateKbps = video_.bitrateKbps;
    stream.width = video_.width;
    stream.height = video_.height;
    // The track clock counts frameRate.num per second and frameRate.den per frame. For 30000/1001
    // that is 1001 ticks of a 30000 Hz clock, matching writeVideoSample's dts = frame x den.
    stream.timescale = video_.frameRate.num;
    stream.frameDuration = video_.frameRate.den;
    videoStream_ = writer_->addVideoStream(stream);
  }
  if (hasAudio_) {
    AudioStreamParams stream;
    stream.bitrateKbps = audio_.bitrateKbps;
    stream.sampleRateHz = audio_.sampleRateHz;
    stream.channels = audio_.channels;
    stream.samplesPerFrame = audioEncoder_->samplesPerChannel();
    audioStream_ = writer_->addAudioStream(stream);
    const std::span<const uint8_t> config = audioEncoder_->decoderConfig();
    writer_->setDecoderConfig(audioStream_, std::vector<uint8_t>(config.begin(), config.end()));
  }
  // The metadata and header go out after every stream is added.
  writer_->setMovieMetadata(MovieMetadataFor(job_.movieTitle, LocalTimeNow()));
  writer_->writeHeader();
  return true;
}

bool Worker::readFirstSamples() {
  // Each timeline is given the other so that either can judge its stamps against it.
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
    // A deferred first chunk still counts as started; only an immediate end of stream is a
    // failure.
    if (readAudioChunk(hasVideo_) == Read::Ended) {
      return fail(FailureCode::NoSound, "the sound stream of the file delivered no sound",
                  "\"" + job_.inputPath + "\": the sound stream ended before its first sample");
    }
    audioRunning_ = true;  // a deferred first chunk is read in the interleaving
    return true;
  };
  if (hasVideo_) {
    // Sound far ahead of the first picture in the file is encoded while the picture is
    // waited for: it could not be held until then.
    Read read = readVideoFrame(readsAudio);
    while (read == Read::Deferred) {
      if (cancelIfStopped()) return false;
      // While the picture is late in the file, sound is started once and then stepped, so the
      // sound ahead of it is consumed. A stop is checked on each round.
      if (!(audioStarted ? audioStep() : startAudio())) return false;
      read = readVideoFrame(audioRunning_);
    }
    if (read == Read::Ended) {
      return fail(FailureCode::NoPicture, "the picture stream of the file delivered no picture",
                  "\"" + job_.inputPath + "\": the video stream ended before its first frame");
    }
    if (moviePass() && !startThumbnail()) return false;
    // Unlike later pictures, the first one must convert: there is no earlier picture to keep on
    // screen. An empty shownPicture_ means convertFrame refused it.
    if (!advancePicture() || !shownPicture_) {
      return fail(FailureCode::InputUnsupported,
                  "the first picture of the file could not be converted",
                  "frame converter refused the first picture of " + DescribeVideoType(videoType_));
    }
    // Cleared so that, at the first grid time, the next picture counts as following the one shown
    // and wins a near tie.
    advancedThisSlot_ = false;
  }
  // Sound-only files, and files whose first picture came without waiting, start their sound here.
  if (readsAudio && !audioStarted && !startAudio()) return false;
  return true;
}

bool Worker::finishPass() {
  --passesLeft_;
  // Closing the first pass's encoder completes its statistics for the second.
  videoEncoder_.reset();
  audioEncoder_.reset();
  // A writer exists only on the movie pass. The thumbnail is written only after the index was
  // written without error.
  if (writer_) {
    const int result = writer_->finish();
    writer_.reset();
    if (result != 0) return failWrite("writing the index of", result);
    movieFinished_ = true;
    writeThumbnail();
  }
  return true;
}

bool Worker::rebuildSource() {
  const SourceRebuildPolicy policy = CurrentSourceRebuildPolicy();
  // Nothing wakes this wait but a stop: the pause is what lets the file settle.
  std::mutex mutex;
  // wait_for with the stop token returns on a stop or when the delay is over. The predicate is
  // always false, so nothing else ends the pause early.
  std::condition_variable_any pause;
  // Each attempt closes the source, pauses and reopens it. With zero attempts the function goes
  // straight to the failure below.
  for (int attempt = 0; attempt < policy.attempts; ++attempt) {
    source_->close();
    {
      std::unique_lock lock(mutex);
      pause.wait_for(lock, job_.stop, std::chrono::milliseconds(policy.delayMs),
                     [] { return false; });
    }
    if (cancelIfStopped()) return false;
    if (source_->open(nullptr)) return true;
  }
  const SourceError& error = source_->openError();
  // The source's own reason is used when it gave one; otherwise a generic note names the input
  // path.
  return fail(FailureCode::InputUnreadable, "the file could not be read again for the second pass",
              error.detail.empty() ? "\"" + job_.inputPath + "\": reopening failed" : error.detail);
}

}  // namespace qm::worker
