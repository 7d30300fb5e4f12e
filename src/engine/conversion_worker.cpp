// Start-up, end and final report of a job on its worker thread.
#include "engine/conversion_worker.h"

#include <unistd.h>

#include <algorithm>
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

bool Worker::fail(std::string reason) {
  // A stop ends the source's streams early; what fails after it is the stop's doing.
  if (stopped()) return false;
  if (!outcome_) {
    outcome_ = Outcome::Failed;
    failure_ = std::move(reason);
  }
  return false;
}

bool Worker::stopped() {
  if (!job_.stop.stop_requested()) return false;
  if (!outcome_) outcome_ = Outcome::Canceled;
  return true;
}

bool Worker::allocate(Buffer& buffer, int64_t bytes, bool zeroed) {
  if (bytes <= 0 || bytes > kMaxJobBufferBytes) return fail("a buffer size is out of range");
  buffer.reset(zeroed ? new (std::nothrow) uint8_t[bytes]() : new (std::nothrow) uint8_t[bytes]);
  if (!buffer) return fail("out of memory");
  return true;
}

WorkerEnd Worker::run() {
  source_ = job_.source.get();
  factory_ = job_.components;
  try {
    if (startUp()) {
      if (job_.onPlanned) {
        job_.onPlanned(hasVideo_ && video_.fpsDen > 0 ? double(video_.fpsNum) / video_.fpsDen : 0);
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
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  } catch (...) {
    // No component throws today; should one ever, the job still ends with one outcome.
    fail("an unexpected error stopped the conversion");
  }
  try {
    endOfJob();
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  } catch (...) {
    fail("an unexpected error stopped the conversion");
  }
  return end();
}

bool Worker::startUp() {
  if (!source_) return fail("the input is not open");
  if (!factory_) return fail("the conversion components are missing");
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
    frameDurationHns_ = video_.fpsDen * 10'000'000.0 / video_.fpsNum;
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
  if (!ResolvePicture(videoType_, video_, picture_, reason)) return fail(reason);
  std::string rateNote;
  if (video_.fpsNum == 0) {
    int32_t rate = 0;
    int32_t scale = 0;
    source_->detectFrameRate(rate, scale);
    ResolveFrameRate(rate, scale, video_);
    // A rate that varies is not its average: the movie keeps up with its fastest stretch.
    const double peakFps = source_->variableRatePeakFps();
    if (peakFps > 0) rateNote = StandardRateForVariable(job_.codec, peakFps, video_);
  } else if (video_.fpsNum < 0 || video_.fpsDen <= 0) {
    return fail("the requested frame rate is not valid");
  }
  job_.note = rateNote.empty() ? CapFrameRate(job_.codec, video_) : rateNote;
  if (video_.pass != 0) {
    twoPasses_ = true;
    passesLeft_ = 2;
    statsFile_ = StatsFile::reserve();
    if (statsFile_.path().empty()) {
      return fail("cannot create a temporary file for the two-pass statistics");
    }
    video_.statsFile = statsFile_.path();
    video_.pass = 1;
  }
  return true;
}

bool Worker::setUpAudio() {
  audioFormat_ = source_->audioFormat();
  std::string reason;
  if (!ResolveAudio(audioFormat_, audio_, audioPlan_, reason)) return fail(reason);
  return true;
}

bool Worker::setUpConverter() {
  converter_ = factory_->createFrameConverter();
  if (!converter_) return fail("the picture converter is not available");
  const int format = converter_->setup(MovieGeometry(picture_, video_, videoType_));
  if (format < 0 || format > static_cast<int>(PixelFormat::RGB24)) {
    return fail("the picture cannot be converted to " + std::to_string(video_.width) + " x " +
                std::to_string(video_.height));
  }
  video_.pixelFormat = static_cast<PixelFormat>(format);
  // The source's pictures come in buffers of its own; one larger than any job buffer
  // comes from a broken header.
  if (picture_.frameBytes <= 0 || picture_.frameBytes > kMaxJobBufferBytes) {
    return fail("a buffer size is out of range");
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
      fail("write error on the output file (disk full?)");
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
  if (!outcome_) fail("the conversion stopped unexpectedly");
  WorkerEnd end;
  end.outcome = outcome_.value_or(Outcome::Failed);
  if (end.outcome == Outcome::Failed) end.reason = failure_;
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
