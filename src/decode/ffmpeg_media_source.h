// The media source of the converter: a decoding graph over FFmpeg filling two capture
// queues, read by the conversion worker.
#pragma once

#include <memory>
#include <string>

#include "decode/capture_queue.h"
#include "decode/ffmpeg_decoding_graph.h"
#include "decode/media_source.h"

namespace qm {

class FfmpegMediaSource final : public MediaSource {
 public:
  FfmpegMediaSource() = default;
  ~FfmpegMediaSource() override;
  FfmpegMediaSource(const FfmpegMediaSource&) = delete;
  FfmpegMediaSource& operator=(const FfmpegMediaSource&) = delete;

  void setOptions(const SourceOptions& options) override { options_ = options; }
  void setStopToken(std::stop_token stop) override { stopToken_ = std::move(stop); }
  void setStartTime(int64_t timeHns) override { startHns_ = timeHns; }
  bool open(const char* path) override;
  Rational detectFrameRate() override;
  double variableRatePeakFps() const override { return variableRatePeakFps_; }
  SampleRead readVideo(SamplePtr& out) override { return takeSample(false, out, false); }
  SampleRead readAudio(SamplePtr& out) override { return takeSample(true, out, false); }
  SampleRead tryReadVideo(SamplePtr& out) override { return takeSample(false, out, true); }
  SampleRead tryReadAudio(SamplePtr& out) override { return takeSample(true, out, true); }
  void setAudioEndOfStream() override;
  void stop() override;
  void close() override;

  int64_t durationHns() const override { return durationHns_; }
  int64_t demuxedEndHns(int isAudio) const override {
    return graph_ ? graph_->demuxedEndHns(isAudio != 0) : kNoTimeHns;
  }
  int64_t demuxedSoundHns() const override {
    return graph_ ? graph_->demuxedSoundHns() : kNoTimeHns;
  }
  int readPermille() const override { return graph_ ? graph_->readPermille() : -1; }
  bool hasVideo() const override { return hasVideo_; }
  bool hasAudio() const override { return hasAudio_; }
  const VideoMediaType& videoType() const override { return videoType_; }
  void shownPictureSize(int32_t& width, int32_t& height) const override;
  const AudioFormat& audioFormat() const override { return audioFormat_; }
  std::string title() const override { return title_; }
  const SourceError& openError() const override { return openError_; }
  const char* note() const override { return note_.c_str(); }

  // Measures the frame rate over the first second of video, then rebuilds the graph so
  // that reading starts again at the beginning. DetectFrameRate does this when the stream
  // states no frame rate.
  void measureFrameRate(int32_t& rate, int32_t& scale);

 private:
  // Pops the next sample of one stream, waiting while its queue is empty. While the other
  // stream is held at its ceiling, a deferring read answers Deferred; any other read
  // discards the other stream's oldest samples: nobody reads them before this one.
  SampleRead takeSample(bool audio, SamplePtr& out, bool mayDefer);
  // Skips one sample of a stream; false when it has ended.
  bool skipSample(bool audio, int64_t& startTimeHns);
  // Leaves a failed open() closed (openError_ stays); returns false.
  bool fail();

  std::string path_;
  SourceError openError_;
  SourceOptions options_;
  std::stop_token stopToken_;
  int64_t startHns_ = 0;
  std::string note_;
  int64_t durationHns_ = 0;
  double variableRatePeakFps_ = 0;
  std::string title_;
  bool hasVideo_ = false;
  bool hasAudio_ = false;
  VideoMediaType videoType_;
  AudioFormat audioFormat_;
  // The queues and their bell outlive the graph that fills them.
  DeliveryBell bell_;
  std::unique_ptr<CaptureQueue> videoQueue_;
  std::unique_ptr<CaptureQueue> audioQueue_;
  std::unique_ptr<FfmpegDecodingGraph> graph_;
};

std::unique_ptr<MediaSource> MakeFfmpegMediaSource();

}  // namespace qm
