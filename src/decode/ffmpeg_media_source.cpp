#include "decode/ffmpeg_media_source.h"

#include "decode/frame_rate_table.h"

namespace qm {

std::unique_ptr<MediaSource> MakeFfmpegMediaSource() {
  return std::make_unique<FfmpegMediaSource>();
}

FfmpegMediaSource::~FfmpegMediaSource() {
  close();
}

bool FfmpegMediaSource::fail() {
  close();
  return false;
}

bool FfmpegMediaSource::open(const char* path) {
  close();
  openError_ = {};
  note_.clear();
  const std::string file = path != nullptr ? std::string(path) : path_;
  if (file.empty()) {
    openError_ = {SourceFailure::Internal, "no input file was given", "open: empty path"};
    return false;
  }
  if (path != nullptr) {
    // A new file: nothing of the previous one may survive a failure.
    path_ = file;
    durationHns_ = 0;
    variableRatePeakFps_ = 0;
    title_.clear();
  }
  auto graph = std::make_unique<FfmpegDecodingGraph>();
  graph->setStopToken(stopToken_);
  if (!graph->open(file, options_, openError_)) return fail();
  if (path != nullptr) {
    durationHns_ = graph->durationHns();
    title_ = graph->title();
    const FrameTiming timing = graph->scanFrameTiming(file);
    variableRatePeakFps_ = timing.variable ? timing.peakFramesPerSecond : 0;
  }
  note_ = graph->note();

  if (graph->videoType()) {
    videoQueue_ = std::make_unique<CaptureQueue>(&bell_);
    videoType_ = *graph->videoType();
    hasVideo_ = true;
  }
  if (graph->audioFormat()) {
    audioQueue_ = std::make_unique<CaptureQueue>(&bell_);
    audioFormat_ = *graph->audioFormat();
    hasAudio_ = true;
  }
  if (videoQueue_ && audioQueue_) CaptureQueue::pairWith(*videoQueue_, *audioQueue_);
  if (!hasVideo_ && !hasAudio_) {
    openError_ = {SourceFailure::NoStreams, "the file has no picture or sound that can be decoded",
                  "\"" + file + "\": no decodable stream"};
    return fail();
  }
  if (startHns_ > 0) graph->seek(startHns_);  // a file that cannot seek is read from its start
  if (!graph->run(videoQueue_.get(), audioQueue_.get())) {
    openError_ = {SourceFailure::Internal, "the decoding thread could not be started",
                  "\"" + file + "\": std::thread failed"};
    graph.reset();  // before the queues it points at
    return fail();
  }
  graph_ = std::move(graph);
  return true;
}

void FfmpegMediaSource::shownPictureSize(int32_t& width, int32_t& height) const {
  MediaSource::shownPictureSize(width, height);
  if (graph_ && graph_->shownPictureSize().width > 0) {
    width = graph_->shownPictureSize().width;
    height = graph_->shownPictureSize().height;
  }
}

Rational FfmpegMediaSource::detectFrameRate() {
  Rational rate;
  if (videoType_.avgTimePerFrameHns != 0) {
    FrameRateOfDuration(videoType_.avgTimePerFrameHns, rate.num, rate.den);
  } else {
    measureFrameRate(rate.num, rate.den);
  }
  return rate;
}

bool FfmpegMediaSource::skipSample(bool audio, int64_t& startTimeHns) {
  SamplePtr sample;
  if (takeSample(audio, sample, false) != SampleRead::Sample) return false;
  startTimeHns = sample->startTimeHns();
  return true;
}

void FfmpegMediaSource::measureFrameRate(int32_t& rate, int32_t& scale) {
  constexpr int64_t kMeasureHns = 10000000;  // the first second of video
  rate = 0;
  scale = 1000;
  int64_t t = 0;
  if (!skipSample(false, t)) return;
  int64_t first = t;
  int32_t intervals = 0;
  int64_t last = t;
  int64_t audioTime = 0;
  bool audioLeft = hasAudio_;
  while (t < kMeasureHns) {
    // Audio is drained alongside so that its full queue never holds up the video; once
    // the audio has ended nothing more is waited for.
    while (audioLeft && audioTime <= t) {
      audioLeft = skipSample(true, audioTime);
    }
    // Only frames actually read count as intervals: a video that ends within its first
    // second would otherwise be measured faster than it runs.
    if (!skipSample(false, t)) break;
    ++intervals;
    last = t;
  }
  FrameRateOfSpan(last - first, intervals, rate, scale);
  close();
  open(nullptr);
}

SampleRead FfmpegMediaSource::takeSample(bool audio, SamplePtr& out, bool mayDefer) {
  CaptureQueue* own = audio ? audioQueue_.get() : videoQueue_.get();
  CaptureQueue* other = audio ? videoQueue_.get() : audioQueue_.get();
  if (own == nullptr) return SampleRead::Ended;
  for (;;) {
    const CaptureQueue::Pop pop = own->pop(out);
    if (pop == CaptureQueue::Pop::Sample) {
      // An empty block (a decoder's oddity) is no sound.
      if (audio && out->length() == 0) continue;
      return SampleRead::Sample;
    }
    if (pop == CaptureQueue::Pop::Ended) return SampleRead::Ended;
    if (other != nullptr && other->heldAtCeiling()) {
      if (mayDefer) return SampleRead::Deferred;
      // One sample at a time: the push it lets in clears the hold before the next.
      other->dropOldest();
      bell_.waitFor(CaptureQueue::kPollPeriod, [own, other] {
        return own->queuedCount() > 0 || own->ended() || !other->heldAtCeiling();
      });
      continue;
    }
    // The other queue fills up to its ceiling meanwhile, should the streaming thread need
    // to read that far to reach this stream's next sample.
    bell_.waitFor(CaptureQueue::kPollPeriod, [own, other] {
      return own->queuedCount() > 0 || own->ended() || (other != nullptr && other->heldAtCeiling());
    });
  }
}

void FfmpegMediaSource::setAudioEndOfStream() {
  if (audioQueue_) audioQueue_->close();
}

void FfmpegMediaSource::stop() {
  if (graph_) graph_->stop();
}

void FfmpegMediaSource::close() {
  if (graph_) graph_->stop();
  graph_.reset();
  videoQueue_.reset();
  audioQueue_.reset();
  hasVideo_ = false;
  hasAudio_ = false;
  videoType_ = VideoMediaType{};
  audioFormat_ = AudioFormat{};
}

}  // namespace qm
