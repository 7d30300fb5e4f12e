/*
 * Opens a libavcodec decoder for one stream and turns decoded frames' time stamps into 100-ns
 * starts relative to the file. open must succeed before frameStartHns is used, because it reads
 * the stream's time base; the expected start of the next frame carries over between calls.
 */
#include "decode/ffmpeg_stream_decoder.h"

namespace qm {

bool StreamDecoder::open(const AVStream* stream, std::string& error) {
  stream_ = stream;
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    error = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
    return false;
  }
  context_.reset(avcodec_alloc_context3(codec));
  frame_.reset(av_frame_alloc());
  if (!context_ || !frame_) {
    error = "out of memory";
    return false;
  }
  if (avcodec_parameters_to_context(context_.get(), stream->codecpar) < 0) {
    error = "unusable stream parameters";
    return false;
  }
  context_->thread_count = 0;  // as many threads as the machine has cores
  // The decoder reads packet times in the stream's own units, which best_effort_timestamp then
  // keeps.
  context_->pkt_timebase = stream->time_base;
  if (avcodec_open2(context_.get(), codec, nullptr) < 0) {
    error = std::string("the ") + codec->name + " decoder refused the stream";
    return false;
  }
  return true;
}

int64_t StreamDecoder::frameStartHns(const AVFrame* frame, int64_t fileStartHns,
                                     int64_t durationHns) {
  int64_t startHns = nextStartHns_;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    startHns =
        av_rescale_q(frame->best_effort_timestamp, stream_->time_base, kHnsTimeBase) - fileStartHns;
  }
  // A frame without a stamp takes this value: a frame at 400000 with durationHns 400000 makes the
  // next unstamped one start at 800000.
  nextStartHns_ = startHns + durationHns;
  return startHns;
}

}  // namespace qm
