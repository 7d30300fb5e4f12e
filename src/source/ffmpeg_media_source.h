// The media source of the converter: a decoding graph over FFmpeg with two capture
// filters, read by the conversion worker.
#pragma once

#include <memory>
#include <string>

#include "source/ffmpeg_decoding_graph.h"
#include "source/media_source.h"
#include "source/sample_render.h"

namespace qm {

class FfmpegMediaSource final : public MediaSource {
 public:
  FfmpegMediaSource() = default;
  ~FfmpegMediaSource() override;
  FfmpegMediaSource(const FfmpegMediaSource&) = delete;
  FfmpegMediaSource& operator=(const FfmpegMediaSource&) = delete;

  void SetOptions(const SourceOptions& options) override { options_ = options; }
  void SetStopToken(std::stop_token stop) override { stopToken_ = std::move(stop); }
  bool Open(const char* path) override;
  void DetectFrameRate(int32_t& rate, int32_t& scale) override;
  int ReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) override;
  int TryReadSample(uint8_t* dst, int size, int64_t& startTimeHns, int isAudio) override;
  void SetAudioEndOfStream() override;
  void Stop() override;
  void Close() override;

  int64_t durationHns() const override { return durationHns_; }
  int64_t demuxedEndHns(int isAudio) const override {
    return graph_ ? graph_->demuxedEndHns(isAudio != 0) : kNoTimeHns;
  }
  int readPermille() const override { return graph_ ? graph_->readPermille() : -1; }
  bool hasVideo() const override { return hasVideo_; }
  bool hasAudio() const override { return hasAudio_; }
  const VideoMediaType& videoType() const override { return videoType_; }
  const WaveFormat& audioType() const override { return audioType_; }
  std::string title() const override { return title_; }
  const char* lastError() const override { return lastError_.c_str(); }
  const char* note() const override { return note_.c_str(); }

  // Measures the frame rate over the first second of video, then rebuilds the graph so
  // that reading starts again at the beginning. DetectFrameRate does this when the stream
  // states no frame rate.
  void MeasureFrameRate(int32_t& rate, int32_t& scale);

 private:
  enum class Take { Sample, Ended, Deferred };
  // Pops the next sample of one stream, waiting while its queue is empty. While the other
  // stream is held at its ceiling, a deferring read returns Deferred; any other read
  // discards the other stream's oldest samples: nobody reads them before this one.
  Take takeSample(bool audio, SamplePtr& out, bool mayDefer);
  int readSample(uint8_t* dst, int size, int64_t& startTimeHns, bool audio, bool mayDefer);
  int readAudioPiece(uint8_t* dst, int capacity, int64_t& startTimeHns);
  int64_t pendingStartHns() const;
  // Leaves a failed Open closed (lastError_ stays); returns false.
  bool fail();

  std::string path_;
  std::string lastError_;
  SourceOptions options_;
  std::stop_token stopToken_;
  std::string note_;
  int64_t durationHns_ = 0;
  std::string title_;
  bool hasVideo_ = false;
  bool hasAudio_ = false;
  VideoMediaType videoType_;
  WaveFormat audioType_;
  // The capture filters and their bell outlive the graph that delivers into them.
  DeliveryBell bell_;
  std::unique_ptr<SampleRender> videoRender_;
  std::unique_ptr<SampleRender> audioRender_;
  std::unique_ptr<FfmpegDecodingGraph> graph_;
  // An audio block larger than the reader's buffer, handed out in pieces.
  SamplePtr pendingAudio_;
  int32_t pendingOffset_ = 0;
};

std::unique_ptr<MediaSource> makeFfmpegMediaSource();

}  // namespace qm
