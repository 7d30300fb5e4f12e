// The decoding graph of one input file: libavformat demultiplexes, libavcodec decodes
// the best picture and the best sound stream, and one streaming thread delivers every
// decoded picture and sound block to the two capture queues, waiting on their
// back-pressure.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "decode/capture_queue.h"
#include "decode/ffmpeg_audio_packer.h"
#include "decode/ffmpeg_handles.h"
#include "decode/ffmpeg_stream_decoder.h"
#include "decode/ffmpeg_video_packer.h"
#include "decode/frame_rate_table.h"
#include "decode/media_source.h"
#include "decode/polling_input.h"
#include "decode/source_options.h"
#include "decode/video_filter_graph.h"

namespace qm {

class FfmpegDecodingGraph {
 public:
  FfmpegDecodingGraph() = default;
  ~FfmpegDecodingGraph();
  FfmpegDecodingGraph(const FfmpegDecodingGraph&) = delete;
  FfmpegDecodingGraph& operator=(const FfmpegDecodingGraph&) = delete;

  // Opens and probes the file and opens the decoders. False (and `error` says why) when
  // the file is unreadable, not media, has no stream that can be decoded, or its picture
  // cannot be prepared as asked.
  bool open(const std::string& path, const SourceOptions& options, SourceError& error);

  // Before open: once `stop` is asked (the job's stop), opening, probing and reading give
  // up, as after stop().
  void setStopToken(std::stop_token stop);

  // Choices of the options the file could not meet, said for the user; empty when none.
  const std::string& note() const { return note_; }

  int64_t durationHns() const { return durationHns_; }  // 0 when unknown
  const std::string& title() const { return title_; }   // the container's "title" tag
  // How far the streaming thread has read through the file, in thousandths; -1 when the
  // size of the input is unknown.
  int readPermille() const;
  // Where the reader has got to in the chosen video or audio stream: the end of its latest
  // packet, relative to the file start like the delivered samples, with every jump of
  // more than 10 s between two packets taken out; INT64_MIN before any.
  int64_t demuxedEndHns(bool audio) const {
    return (audio ? demuxedAudioEnd_ : demuxedVideoEnd_).load();
  }
  // How the picture stream's frames are spaced, from the file's index or its first
  // seconds (read by a reader of its own). Call before run().
  FrameTiming scanFrameTiming(const std::string& path) const;
  // Where the chosen sound stream's packets read so far end when counted from its first
  // stamp by their samples, whatever the later stamps say; INT64_MIN when there is none or
  // a packet's length is unknown.
  int64_t demuxedSoundHns() const { return demuxedSound_.load(); }
  // The decoded streams' formats; empty when the stream is absent.
  const std::optional<VideoMediaType>& videoType() const { return videoType_; }
  // The picture's size turned upright, before the HDR mapping brings it down; 0 x 0
  // without a picture stream.
  const PictureShape& shownPictureSize() const { return videoFilter_.shownShape(); }
  const std::optional<AudioFormat>& audioFormat() const { return audioFormat_; }

  // Before run: reading starts at the key frame at or before timeHns (from the file start)
  // instead of at the start. False when the file cannot seek; reading then starts at the
  // start.
  bool seek(int64_t timeHns);

  // Starts the streaming thread, which fills the queues of the streams present (either
  // may be null). False when the thread cannot be started.
  bool run(CaptureQueue* video, CaptureQueue* audio);

  // Ends reading, closes both queues (releasing a push that waits for room) and joins the
  // streaming thread. Safe to call more than once.
  void stop();

 private:
  void stream();
  bool setUpVideo(const std::string& path, const SourceOptions& options, std::string& error);
  // Film and HDR fixes added to `fixes`, then the picture filters opened.
  bool planRestoration(const std::string& path, const SourceOptions& options,
                       const PictureShape& decoded, PictureFixes& fixes, std::string& error);
  void noteDemuxed(const AVPacket* packet);
  void noteSoundLength(const AVPacket* packet);
  void deliverVideo(const AVFrame* frame);
  void deliverAudio(const AVFrame* frame);
  static int interrupted(void* graph);

  // The graph's one stop: its own stop() and the job's, relayed by jobStop_.
  std::stop_source stop_;
  std::optional<std::stop_callback<std::function<void()>>> jobStop_;
  std::unique_ptr<PollingInput> pollingInput_;  // outlives format_, which reads through it
  FormatContextPtr format_;
  int64_t durationHns_ = 0;
  std::string title_;
  int64_t fileStartHns_ = 0;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  StreamDecoder videoDecoder_;
  StreamDecoder audioDecoder_;
  VideoFilterGraph videoFilter_;
  VideoFramePacker videoPacker_;
  AudioBlockPacker audioPacker_;
  std::optional<VideoMediaType> videoType_;
  std::optional<AudioFormat> audioFormat_;
  std::string note_;

  CaptureQueue* videoQueue_ = nullptr;
  CaptureQueue* audioQueue_ = nullptr;
  int64_t fileBytes_ = -1;
  std::atomic<int64_t> readBytes_{0};
  struct DemuxedClock {
    int64_t endHns = INT64_MIN;
    int64_t shiftHns = 0;
  };
  static constexpr int64_t kDemuxedJumpHns = 100'000'000;
  DemuxedClock videoClock_;  // streaming thread only
  DemuxedClock audioClock_;
  std::atomic<int64_t> demuxedVideoEnd_{INT64_MIN};
  std::atomic<int64_t> demuxedAudioEnd_{INT64_MIN};
  std::atomic<int64_t> demuxedSound_{INT64_MIN};
  bool filmRestored_ = false;  // the pictures are a film's, back from telecine
  // Streaming thread only: the sound's first stamp and its length by its samples.
  bool soundLengthKnown_ = true;
  int64_t soundStartHns_ = INT64_MIN;
  int64_t soundLengthHns_ = 0;
  std::thread thread_;
};

}  // namespace qm
