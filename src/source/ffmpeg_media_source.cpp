#include "source/ffmpeg_media_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "source/frame_rate_table.h"

namespace qm {

std::unique_ptr<MediaSource> makeFfmpegMediaSource() {
  return std::make_unique<FfmpegMediaSource>();
}

FfmpegMediaSource::~FfmpegMediaSource() {
  Close();
}

bool FfmpegMediaSource::fail() {
  Close();
  return false;
}

bool FfmpegMediaSource::Open(const char* path) {
  Close();
  lastError_.clear();
  note_.clear();
  const std::string file = path != nullptr ? std::string(path) : path_;
  if (file.empty()) {
    lastError_ = "no input file was given";
    return false;
  }
  if (path != nullptr) {
    // A new file: nothing of the previous one may survive a failure.
    path_ = file;
    durationHns_ = 0;
    title_.clear();
  }
  auto graph = std::make_unique<FfmpegDecodingGraph>();
  graph->setStopToken(stopToken_);
  if (!graph->open(file, options_, lastError_)) return fail();
  if (path != nullptr) {
    durationHns_ = graph->durationHns();
    title_ = graph->title();
  }
  note_ = graph->note();

  if (graph->videoConnection()) {
    videoRender_ = std::make_unique<SampleRender>();
    videoRender_->SetStreamKind(StreamKind::Video);
    videoRender_->SetBell(&bell_);
    if (videoRender_->Connect(*graph->videoConnection()) == kSrOk) {
      hasVideo_ = true;
      videoType_ = graph->videoConnection()->video;
    } else {
      videoRender_.reset();
    }
  }
  if (graph->audioConnection()) {
    audioRender_ = std::make_unique<SampleRender>();
    audioRender_->SetStreamKind(StreamKind::Audio);
    audioRender_->SetBell(&bell_);
    if (audioRender_->Connect(*graph->audioConnection()) == kSrOk) {
      hasAudio_ = true;
      audioType_ = graph->audioConnection()->audio;
    } else {
      audioRender_.reset();
    }
  }
  if (!hasVideo_ && !hasAudio_) {
    lastError_ = "\"" + file + "\" has no picture or sound that can be decoded";
    return fail();
  }
  if (!graph->run(videoRender_.get(), audioRender_.get())) {
    lastError_ = "the decoding thread for \"" + file + "\" could not be started";
    graph.reset();  // before the capture filters it points at
    return fail();
  }
  graph_ = std::move(graph);
  return true;
}

void FfmpegMediaSource::DetectFrameRate(int32_t& rate, int32_t& scale) {
  rate = 0;
  scale = 0;
  if (videoType_.avgTimePerFrameHns != 0) {
    frameRateOfDuration(videoType_.avgTimePerFrameHns, rate, scale);
    return;
  }
  MeasureFrameRate(rate, scale);
}

void FfmpegMediaSource::MeasureFrameRate(int32_t& rate, int32_t& scale) {
  constexpr int64_t kMeasureHns = 10000000;  // the first second of video
  rate = 0;
  scale = 1000;
  int64_t t = 0;
  if (ReadSample(nullptr, 0, t, 0) == 0) return;
  int64_t first = t;
  int32_t intervals = 0;
  int64_t last = t;
  int64_t audioTime = 0;
  bool audioLeft = hasAudio_;
  while (t < kMeasureHns) {
    // Audio is drained alongside so that its full queue never holds up the video; once
    // the audio has ended nothing more is waited for.
    while (audioLeft && audioTime <= t) {
      int64_t audioStart = 0;
      if (ReadSample(nullptr, 0, audioStart, 1) == 0) {
        audioLeft = false;
      } else {
        audioTime = audioStart;
      }
    }
    // Only frames actually read count as intervals: a video that ends within its first
    // second would otherwise be measured faster than it runs.
    if (ReadSample(nullptr, 0, t, 0) == 0) break;
    ++intervals;
    last = t;
  }
  frameRateOfSpan(last - first, intervals, rate, scale);
  Close();
  Open(nullptr);
}

FfmpegMediaSource::Take FfmpegMediaSource::takeSample(bool audio, SamplePtr& out, bool mayDefer) {
  SampleRender* own = audio ? audioRender_.get() : videoRender_.get();
  SampleRender* other = audio ? videoRender_.get() : audioRender_.get();
  if (own == nullptr) return Take::Ended;
  auto lastRaise = std::chrono::steady_clock::time_point{};
  bool raised = false;
  for (;;) {
    const SrResult result = own->GetSample(out);
    if (result == kSrOk) return Take::Sample;
    if (result != SR_S_NOT_READY) return Take::Ended;
    if (other != nullptr && other->heldAtCeiling()) {
      if (mayDefer) return Take::Deferred;
      // One sample at a time: the delivery it lets in clears the hold before the next.
      other->DropOldest();
      bell_.waitFor(SampleRender::kPollPeriod, [own, other] {
        return own->queuedCount() > 0 || own->endOfStream() || !other->heldAtCeiling();
      });
      continue;
    }
    // A streaming thread feeding both queues may be stuck on the other, full one: each
    // period of waiting lets that queue hold more, up to its ceiling.
    const auto now = std::chrono::steady_clock::now();
    if (other != nullptr && (!raised || now - lastRaise >= SampleRender::kPollPeriod)) {
      other->RaiseQueueLimit();
      lastRaise = now;
      raised = true;
    }
    bell_.waitFor(SampleRender::kPollPeriod, [own, other] {
      return own->queuedCount() > 0 || own->endOfStream() ||
             (other != nullptr && other->heldAtCeiling());
    });
  }
}

int64_t FfmpegMediaSource::pendingStartHns() const {
  // Each piece is stamped with the time of its own first sample.
  const int64_t framesBefore = pendingOffset_ / std::max<int32_t>(audioType_.blockAlign, 1);
  int64_t startHns = pendingAudio_->startTimeHns();
  if (audioType_.samplesPerSec > 0) {
    startHns += framesBefore * 10000000 / audioType_.samplesPerSec;
  }
  return startHns;
}

int FfmpegMediaSource::readAudioPiece(uint8_t* dst, int capacity, int64_t& startTimeHns) {
  const SimpleSample& sample = *pendingAudio_;
  const int32_t blockAlign = std::max<int32_t>(audioType_.blockAlign, 1);
  const int32_t remaining = sample.length() - pendingOffset_;
  // Pieces end on whole sample frames unless the buffer cannot even hold one.
  int32_t room = capacity;
  if (room >= blockAlign) room -= room % blockAlign;
  const int32_t n = std::min(remaining, room);
  if (n <= 0) return 0;
  startTimeHns = pendingStartHns();
  std::memcpy(dst, sample.data() + pendingOffset_, static_cast<size_t>(n));
  pendingOffset_ += n;
  if (pendingOffset_ >= sample.length()) {
    pendingAudio_.reset();
    pendingOffset_ = 0;
  }
  return n;
}

int FfmpegMediaSource::ReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) {
  return readSample(dst, size, startTimeHns, isAudio != 0, false);
}

int FfmpegMediaSource::TryReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) {
  return readSample(dst, size, startTimeHns, isAudio != 0, true);
}

int FfmpegMediaSource::readSample(uint8_t* dst, int size, int64_t& startTimeHns, bool audio,
                                  bool mayDefer) {
  if (audio ? !hasAudio_ : !hasVideo_) return 0;

  if (audio) {
    while (!pendingAudio_) {
      SamplePtr sample;
      const Take take = takeSample(true, sample, mayDefer);
      if (take == Take::Deferred) return kSampleDeferred;
      if (take == Take::Ended) return 0;
      if (sample->length() > 0) {
        pendingAudio_ = std::move(sample);
        pendingOffset_ = 0;
      }
    }
    if (dst == nullptr) {
      startTimeHns = pendingStartHns();
      pendingAudio_.reset();
      pendingOffset_ = 0;
      return 1;
    }
    return readAudioPiece(dst, size, startTimeHns);
  }

  SamplePtr sample;
  const Take take = takeSample(false, sample, mayDefer);
  if (take == Take::Deferred) return kSampleDeferred;
  if (take == Take::Ended) return 0;
  startTimeHns = sample->startTimeHns();
  if (dst == nullptr) return 1;
  const int wanted = std::max(size, 0);
  const int copied = std::min(wanted, sample->length());
  std::memcpy(dst, sample->data(), static_cast<size_t>(copied));
  // A short picture leaves the rest of the caller's frame defined.
  if (copied < wanted) std::memset(dst + copied, 0, static_cast<size_t>(wanted - copied));
  return wanted;
}

void FfmpegMediaSource::SetAudioEndOfStream() {
  if (audioRender_) audioRender_->SetEndOfStream();
}

void FfmpegMediaSource::Stop() {
  if (graph_) graph_->stop();
}

void FfmpegMediaSource::Close() {
  if (graph_) graph_->stop();
  graph_.reset();
  pendingAudio_.reset();
  pendingOffset_ = 0;
  videoRender_.reset();
  audioRender_.reset();
  hasVideo_ = false;
  hasAudio_ = false;
  videoType_ = VideoMediaType{};
  audioType_ = WaveFormat{};
}

}  // namespace qm
