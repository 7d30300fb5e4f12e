// Start-up, end and final report of a job on its worker thread.
#include "engine/conversion_worker.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/movie_geometry.h"
#include "mp4/jpeg_thumbnail_writer.h"
#include "settings/psp_layout.h"

namespace qm {

SourceRebuildPolicy& CurrentSourceRebuildPolicy() {
  static SourceRebuildPolicy policy;
  return policy;
}

namespace worker {

Worker::Worker(ConversionJob& job) : job_(job) {}

Worker::~Worker() = default;

bool Worker::fail(FailureCode code, std::string reason, std::string detail) {
  // A stop ends the source's streams early; what fails after it is the stop's doing.
  if (cancelIfStopped()) return false;
  if (!outcome_) {
    outcome_ = Outcome::Failed;
    failure_ = {code, std::move(reason), std::move(detail)};
  }
  return false;
}

bool Worker::failWrite(const std::string& step, int writeResult) {
  // A negative errno value; -1 is the writer's own refusal, which has none.
  const int errorNumber = writeResult < -1 ? -writeResult : EIO;
  return fail(WriteFailureCode(errorNumber), WriteFailureReason(errorNumber),
              ErrnoDetail(step + " " + job_.outputPath, errorNumber));
}

bool Worker::cancelIfStopped() {
  if (!job_.stop.stop_requested()) return false;
  if (!outcome_) outcome_ = Outcome::Canceled;
  return true;
}

bool Worker::allocate(Buffer& buffer, int64_t bytes, bool zeroed) {
  if (bytes <= 0 || bytes > kMaxJobBufferBytes) {
    return fail(FailureCode::InputUnsupported, "the input needs buffers too large to convert",
                "a buffer of " + std::to_string(bytes) + " bytes (at most " +
                    std::to_string(kMaxJobBufferBytes) + ")");
  }
  buffer.reset(zeroed ? new (std::nothrow) uint8_t[bytes]() : new (std::nothrow) uint8_t[bytes]);
  if (!buffer) {
    return fail(FailureCode::OutOfMemory, "out of memory",
                "allocating " + std::to_string(bytes) + " bytes failed");
  }
  return true;
}

void Worker::failOnException(const char* where) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    fail(FailureCode::OutOfMemory, "out of memory", std::string("std::bad_alloc in ") + where);
  } catch (const std::exception& e) {
    fail(FailureCode::Internal, "an unexpected error stopped the conversion",
         std::string(where) + ": " + e.what());
  } catch (...) {
    fail(FailureCode::Internal, "an unexpected error stopped the conversion",
         std::string(where) + ": an exception of unknown type");
  }
}

WorkerEnd Worker::run() {
  source_ = job_.source.get();
  factory_ = job_.components;
  try {
    if (startUp()) {
      if (job_.onPlanned) {
        job_.onPlanned(hasVideo_ ? video_.frameRate : Rational{});
      }
      while (runPass()) {
        if (passesLeft_ == 0) {
          completed_ = true;
          outcome_ = Outcome::Completed;
          break;
        }
        if (hasVideo_ && !rebuildSource()) break;
      }
    }
  } catch (...) {
    // No component throws today; should one ever, the job still ends with one outcome.
    failOnException("the conversion");
  }
  try {
    endOfJob();
  } catch (...) {
    failOnException("the end of the conversion");
  }
  return end();
}

bool Worker::startUp() {
  if (!source_) return fail(FailureCode::Internal, "the input is not open", "worker: no source");
  if (!factory_) {
    return fail(FailureCode::Internal, "the conversion components are missing",
                "worker: no component factory");
  }
  video_ = job_.video;
  audio_ = job_.audio;
  hasVideo_ = job_.hasVideo != 0;
  hasAudio_ = job_.hasAudio != 0;
  if (hasVideo_ && !setUpVideo()) return false;
  if (hasAudio_ && !setUpAudio()) return false;
  if (hasVideo_ && !setUpConverter()) return false;
  if (hasAudio_ && !allocateAudioBuffers()) return false;

  sourceDurationHns_ = std::max<int64_t>(source_->durationHns(), 0);
  if (hasVideo_) {
    frameDurationHns_ = video_.frameRate.den * 10'000'000.0 / video_.frameRate.num;
    const auto frameHns = static_cast<int64_t>(frameDurationHns_);
    // The source's own interval when it states a plausible one; a picture counts as
    // content for no more than a fifth of a second whatever its header claims.
    const int64_t statedHns = videoType_.avgTimePerFrameHns;
    pictureIntervalHns_ = statedHns >= 10'000 && statedHns <= 10'000'000 ? statedHns : frameHns;
    creditedPictureHns_ = std::min<int64_t>(std::max(statedHns, frameHns), 2'000'000);
  }
  return true;
}

bool Worker::setUpVideo() {
  videoType_ = source_->videoType();
  std::string reason;
  if (!ResolvePicture(videoType_, video_, picture_, reason)) {
    return fail(FailureCode::InputUnsupported, reason, "picture: " + DescribeVideoType(videoType_));
  }
  std::string rateNote;
  if (video_.frameRate.num == 0) {
    ResolveFrameRate(source_->detectFrameRate(), video_);
    // A rate that varies is not its average: the movie keeps up with its fastest stretch.
    const double peakFps = source_->variableRatePeakFps();
    if (peakFps > 0) rateNote = StandardRateForVariable(job_.codec, peakFps, video_);
  } else if (!video_.frameRate.valid()) {
    return fail(FailureCode::Internal, "the requested frame rate is not valid",
                "frame rate " + std::to_string(video_.frameRate.num) + "/" +
                    std::to_string(video_.frameRate.den));
  }
  job_.note = rateNote.empty() ? CapFrameRate(job_.codec, video_) : rateNote;
  if (video_.passMode == PassMode::TwoPasses) {
    twoPasses_ = true;
    passesLeft_ = 2;
    statsFile_ = StatsFile::reserve();
    if (statsFile_.path().empty()) {
      return fail(FailureCode::OutputNotWritable,
                  "cannot create a temporary file for the two-pass statistics",
                  ErrnoDetail("reserving statistics in the temporary folder", errno));
    }
  }
  return true;
}

bool Worker::setUpAudio() {
  audioFormat_ = source_->audioFormat();
  std::string reason;
  if (!ResolveAudio(audioFormat_, audio_, audioPlan_, reason)) {
    return fail(FailureCode::InputUnsupported, reason,
                "sound: " + DescribeAudioFormat(audioFormat_));
  }
  return true;
}

bool Worker::setUpConverter() {
  converter_ = factory_->createFrameConverter();
  if (!converter_) {
    return fail(FailureCode::Internal, "the picture converter is not available",
                "the component factory made no frame converter");
  }
  const int format = converter_->setup(MovieGeometry(picture_, video_, videoType_));
  if (format < 0 || format > static_cast<int>(PixelFormat::RGB24)) {
    return fail(FailureCode::InputUnsupported,
                "the picture cannot be converted to " + std::to_string(video_.width) + " x " +
                    std::to_string(video_.height),
                "frame converter set-up from " + DescribeVideoType(videoType_) + " returned " +
                    std::to_string(format));
  }
  pictureFormat_ = static_cast<PixelFormat>(format);
  // The source's pictures come in buffers of its own; one larger than any job buffer
  // comes from a broken header.
  if (picture_.frameBytes <= 0 || picture_.frameBytes > kMaxJobBufferBytes) {
    return fail(FailureCode::InputUnsupported, "the input's pictures are too large to convert",
                "picture: " + DescribeVideoType(videoType_) + ", " +
                    std::to_string(picture_.frameBytes) + " bytes a frame");
  }
  return true;
}

bool Worker::allocateAudioBuffers() {
  outputCapacity_ = static_cast<int32_t>(audioPlan_.outputBufferBytes);
  // Also without a conversion at the start: the stream may change its format later.
  if (!allocate(resampled_, outputCapacity_)) return false;
  return makeSilence(audioFormat_);
}

bool Worker::makeSilence(const AudioFormat& format) {
  const int64_t bytes = kSilenceFrames * format.frameBytes();
  if (bytes > silenceBytes_) {
    if (!allocate(silence_, bytes)) return false;
    silenceBytes_ = bytes;
  }
  // Unsigned 8-bit PCM is silent at its middle value; every other format at zero.
  std::memset(silence_.get(), format.sampleFormat == SampleFormat::U8 ? 0x80 : 0,
              static_cast<size_t>(silenceBytes_));
  return true;
}

void Worker::endOfJob() {
  lookPicture_.reset();
  shownPicture_.reset();
  videoTimeline_.start(StreamTimeline::Kind::Picture, 0);
  audioTimeline_.start(StreamTimeline::Kind::Sound, 0);
  audioChunk_.reset();
  resampled_.reset();
  silence_.reset();
  pictureData_ = nullptr;
  // Closed before their statistics files go: an encoder writes its own on closing.
  videoEncoder_.reset();
  audioEncoder_.reset();
  statsFile_.remove();
  if (writer_) {
    // A canceled movie-writing pass still leaves a playable movie of what was written so
    // far; a failed one is finished only to be closed and removed below.
    moviePictures_ = outputFrames_;
    const int result = writer_->finish();
    writer_.reset();
    if (result != 0) {
      failWrite("writing the index of", result);
    } else {
      movieFinished_ = true;
      writeThumbnail();
    }
  }
  removeMovieUnlessKept();
  if (!completed_ && source_) source_->stop();
  resampler_.reset();
  converter_.reset();
  thumbnail_.reset();
  thumbnailChoice_.reset();
}

bool Worker::keepsMovie() const {
  // A movie without its index plays nowhere; one of a failed job, or a canceled one
  // without a single picture, is no movie the user wants: a broken or empty file with
  // its thumbnail would show on the PSP as if it were one.
  if (!movieFinished_ || !outcome_ || *outcome_ == Outcome::Failed) return false;
  return *outcome_ == Outcome::Completed || moviePictures_ > 0;
}

void Worker::removeMovieUnlessKept() {
  // The claimed file not yet handed to a writer (a job ended in its first pass).
  if (job_.outputFile) {
    job_.outputFile.reset();
    outputCreated_ = true;
  }
  if (keepsMovie()) return;
  movieFinished_ = false;
  if (outputCreated_) unlink(job_.outputPath.c_str());
  if (thumbnailWritten_) unlink(ThumbnailPathOf(job_.outputPath).c_str());
}

WorkerEnd Worker::end() {
  if (!outcome_) {
    fail(FailureCode::Internal, "the conversion stopped unexpectedly",
         "worker: no outcome at the end of the job");
  }
  WorkerEnd end;
  end.outcome = outcome_.value_or(Outcome::Failed);
  if (end.outcome == Outcome::Failed) end.failure = failure_;
  end.movieKept = movieFinished_;
  // The pass left means nothing at the end; it never reads as "pass 0".
  end.passesLeft = std::max(passesLeft_, 1);
  return end;
}

}  // namespace worker

WorkerEnd RunConversionWorker(ConversionJob& job) {
  worker::Worker worker(job);
  return worker.run();
}

}  // namespace qm
