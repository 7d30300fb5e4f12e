// The state of one job on its worker thread. Internal to the engine; front ends use
// conversion_job.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engine/conversion_job.h"
#include "engine/stats_file.h"
#include "engine/stream_timeline.h"
#include "engine/thumbnail_choice.h"
#include "engine/worker_formats.h"

namespace qm {

// How the source is rebuilt between two passes. Process-wide; tests change the wait.
struct SourceRebuildPolicy {
  int attempts = 50;
  int delayMs = 200;
};
SourceRebuildPolicy& CurrentSourceRebuildPolicy();

namespace worker {

using Buffer = std::unique_ptr<uint8_t[]>;

class Worker {
 public:
  explicit Worker(ConversionJob& job);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  // Runs the whole job and says how it ended.
  WorkerEnd run();

 private:
  // Start-up (conversion_worker.cpp).
  bool startUp();
  bool setUpVideo();
  bool setUpAudio();
  bool setUpConverter();
  bool allocateAudioBuffers();
  bool allocate(Buffer& buffer, int64_t bytes, bool zeroed = false);
  void endOfJob();
  // Whether the movie on disk stays: completed, or canceled with at least one picture.
  bool keepsMovie() const;
  // Takes away the movie file and its thumbnail of a job that does not keep them.
  void removeMovieUnlessKept();
  WorkerEnd end();

  // One pass (worker_pass.cpp).
  bool runPass();
  bool openVideoEncoder();
  VideoEncoderParams videoEncoderParams() const;
  // An encoder the factory did not make: `error` is the library's word for it, if any.
  bool failEncoder(const std::string& what, const std::string& error);
  bool openMovieComponents();
  bool openWriter();
  bool readFirstSamples();
  bool finishPass();
  bool rebuildSource();

  // The thumbnail (worker_thumbnail.cpp): its writer set up on the first picture of the
  // movie-writing pass, later pictures looked at as they are read, the one chosen written
  // once the movie is finished.
  bool startThumbnail();
  void lookForThumbnail();
  void writeThumbnail();

  // Inside the loops (worker_steps.cpp): nothing here allocates.
  enum class Read { Sample, Ended, Deferred };
  bool interleave();
  bool stepBeside(bool videoDeferred);
  // Whether the last picture may be repeated now, the sound being far ahead of it.
  bool mayPadAlong(int64_t soundHns) const;
  bool videoStep();
  // Whether the picture after the one on screen is nearer the current grid time.
  bool lookIsNearer() const;
  // Puts the picture after the one on screen on screen.
  bool advancePicture();
  // Bounds a pause of the picture where no sound runs beside it.
  void checkPictureGap();
  bool audioStep();
  bool audioTail();
  bool padVideo();
  bool finishAudio();
  // Finishes the sound once the picture at gridHns is far past its end.
  bool finishAudioLeftBehind(int64_t gridHns);
  bool drainAudioEncoder();
  bool drainVideoEncoder();
  bool encodePicture();
  bool writeVideoSample(const EncodedFrame& frame);
  // Sound in the current source format, through the resampler when there is one.
  bool encodePcm(const PcmBlock& block);
  bool encodeSilence(int64_t frames);
  // Takes up the format of a sound block that differs from the one so far (the stream
  // changed its layout or rate): converted from then on, the time reached kept.
  bool adoptAudioFormat(const AudioFormat& format);
  bool makeSilence(const AudioFormat& format);
  bool writeAudioFrame(std::span<const uint8_t> frame);
  // The next picture, placed, into lookPicture_; the next sound block into audioChunk_.
  Read readVideoFrame(bool mayDefer);
  Read readAudioChunk(bool mayDefer);
  // Reads the stream until its oldest held sample has a place.
  Read fillTimeline(bool audio, bool mayDefer);
  // A jump far ahead that the other stream does not confirm follows on instead.
  int64_t confirmFarJump(StreamTimeline& timeline, const StreamTimeline::Placed& placed,
                         bool audio);
  // How much more may be filled with repeated pictures or silence where the streams do
  // not run side by side: the content read so far, less what was filled already.
  int64_t fillBudgetHns() const;
  int64_t audioReachedHns() const;
  int64_t gridHns() const;
  int64_t paddingEndHns() const;
  bool convertFrame(SamplePtr picture);
  bool progress(int64_t timeHns);
  bool checkWrite(int writeResult);

  bool fail(FailureCode code, std::string reason, std::string detail);
  // A write to the movie failed at `step` with the writer's result (a negative errno).
  bool failWrite(const std::string& step, int writeResult);
  // From within a catch block: the exception in flight as the job's failure.
  void failOnException(const char* where);
  // Whether a stop was asked for; if so the job's outcome becomes Canceled (unless it has
  // one already).
  bool cancelIfStopped();
  bool moviePass() const { return passesLeft_ == 1; }

  ConversionJob& job_;
  MediaSource* source_ = nullptr;
  ComponentFactory* factory_ = nullptr;

  // The job's values with "as the source" resolved.
  VideoSpec video_;
  AudioSpec audio_;
  PixelFormat pictureFormat_ = PixelFormat::YV12;  // what the frame converter delivers
  VideoMediaType videoType_;
  AudioFormat audioFormat_;  // of the latest sound block
  SourcePicture picture_;
  AudioPlan audioPlan_;
  bool hasVideo_ = false;
  bool hasAudio_ = false;
  bool twoPasses_ = false;
  int passesLeft_ = 1;
  StatsFile statsFile_;

  // Samples read but not yet placed, while a jump of their stream is judged.
  StreamTimeline videoTimeline_;
  StreamTimeline audioTimeline_;
  // The picture on screen (pictureData_ may point into it) and the next one, placed.
  SamplePtr shownPicture_;
  int64_t shownTimeHns_ = 0;
  SamplePtr lookPicture_;
  int64_t lookTimeHns_ = 0;
  bool lookChecked_ = false;  // its gap was bounded
  // The picture on screen came on screen in this grid slot; it has been encoded since.
  bool advancedThisSlot_ = false;
  bool shownEncoded_ = false;
  bool videoSourceEnded_ = false;
  SamplePtr audioChunk_;  // the sound block read last, not yet encoded
  Buffer resampled_;
  // kSilenceFrames of silence in audioFormat_: small whatever the format, as a gap is
  // encoded piece by piece.
  static constexpr int64_t kSilenceFrames = 8192;
  Buffer silence_;
  int64_t silenceBytes_ = 0;
  int32_t outputCapacity_ = 0;  // of resampled_

  std::unique_ptr<FrameConverter> converter_;
  std::unique_ptr<VideoEncoder> videoEncoder_;
  std::unique_ptr<AudioEncoder> audioEncoder_;
  std::unique_ptr<AudioResampler> resampler_;
  std::unique_ptr<Mp4Writer> writer_;
  std::unique_ptr<ThumbnailWriter> thumbnail_;
  std::optional<ThumbnailChoice> thumbnailChoice_;
  int videoStream_ = -1;
  int audioStream_ = -1;

  const uint8_t* pictureData_ = nullptr;  // the current converted picture
  int32_t pictureSize_ = 0;

  uint64_t outputFrames_ = 0;
  // The sound encoded so far: the time reached in earlier formats, and the frames since.
  int64_t audioBaseHns_ = 0;
  int64_t audioFramesConsumed_ = 0;
  // Where each stream has got to: the latest picture placed, the sound block in hand.
  int64_t lastVideoTimeHns_ = 0;
  int64_t lastAudioTimeHns_ = 0;
  int64_t targetHns_ = 0;
  double frameDurationHns_ = 0;
  // The source's usual picture interval, and what one picture counts for as content.
  int64_t pictureIntervalHns_ = 0;
  int64_t creditedPictureHns_ = 0;
  // The content read in this pass, and what was filled where the streams did not run
  // side by side.
  int64_t picturesRead_ = 0;
  int64_t soundReadHns_ = 0;
  int64_t filledHns_ = 0;
  // The source's duration; 0 when unknown.
  int64_t sourceDurationHns_ = 0;
  // What progress is measured against: the source's duration, then the padding's end.
  int64_t progressEndHns_ = 0;
  int lastPercent_ = 0;
  // The output frames of the first of two passes: the second makes as many.
  int64_t firstPassFrames_ = -1;
  bool videoRunning_ = false;
  bool audioRunning_ = false;
  // The last read of the stream was deferred: its next sample is still to be read.
  bool videoDeferred_ = false;
  bool audioDeferred_ = false;
  bool audioFinished_ = false;  // drained and ended in the writer
  bool decoderConfigStored_ = false;
  bool completed_ = false;
  // What this job put on disk, so that a job that ends without a playable movie takes
  // its files away again.
  bool outputCreated_ = false;
  bool thumbnailWritten_ = false;
  bool movieFinished_ = false;  // the writer wrote the index of a movie
  uint64_t moviePictures_ = 0;  // pictures in the movie of a pass that did not finish

  std::optional<Outcome> outcome_;  // empty while running
  JobFailure failure_;
};

}  // namespace worker
}  // namespace qm
