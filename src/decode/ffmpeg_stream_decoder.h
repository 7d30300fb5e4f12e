// One decoder of the decoding graph: feeds packets of its stream to libavcodec, hands
// every decoded frame on, and stamps frames with start times relative to the file.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg_handles.h"

namespace qm {

constexpr AVRational kHnsTimeBase{1, 10000000};

class StreamDecoder {
 public:
  // Opens a decoder for `stream` with automatic threading. False (and `error` says why)
  // when FFmpeg has no decoder for it or the decoder refuses the stream.
  bool open(const AVStream* stream, std::string& error);

  const AVCodecContext* context() const { return context_.get(); }
  const AVStream* stream() const { return stream_; }

  // Sends one packet (nullptr drains the decoder at the end of the file) and calls
  // onFrame(const AVFrame*) for every frame that comes out. Damaged data is skipped.
  template <class OnFrame>
  void decode(const AVPacket* packet, OnFrame&& onFrame) {
    int sent = avcodec_send_packet(context_.get(), packet);
    for (;;) {
      const int got = avcodec_receive_frame(context_.get(), frame_.get());
      if (got == 0) {
        onFrame(static_cast<const AVFrame*>(frame_.get()));
        av_frame_unref(frame_.get());
        continue;
      }
      // A full decoder takes the packet once its pending frames are out.
      if (got == AVERROR(EAGAIN) && sent == AVERROR(EAGAIN)) {
        sent = avcodec_send_packet(context_.get(), packet);
        if (sent != AVERROR(EAGAIN)) continue;
      }
      break;
    }
  }

  // Start of a frame in 100-ns units from the start of the file. A frame without a time
  // stamp follows on from the previous one, whose length was `durationHns`.
  int64_t frameStartHns(const AVFrame* frame, int64_t fileStartHns, int64_t durationHns);

 private:
  const AVStream* stream_ = nullptr;
  CodecContextPtr context_;
  FramePtr frame_;
  int64_t nextStartHns_ = 0;
};

}  // namespace qm
