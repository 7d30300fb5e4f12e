#include "decode/bitmap_subtitles.h"

#include <algorithm>
#include <cstring>

namespace qm {
namespace {

struct SubtitleFreer {
  void operator()(AVSubtitle* subtitle) const { avsubtitle_free(subtitle); }
};

}  // namespace

BitmapSubtitles::~BitmapSubtitles() = default;

bool BitmapSubtitles::open(const AVStream* stream, int32_t width, int32_t height,
                           AVRational videoTimeBase, std::string& error) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    error = std::string("no decoder for its ") + avcodec_get_name(stream->codecpar->codec_id) +
            " subtitles";
    return false;
  }
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) {
    error = "out of memory";
    return false;
  }
  if (avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
    error = "its subtitle track has unusable parameters";
    return false;
  }
  decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    error = std::string("its ") + codec->name + " subtitles cannot be decoded";
    return false;
  }
  for (FramePtr* frame : {&canvas_, &blank_}) {
    if (!*frame) frame->reset(av_frame_alloc());
    AVFrame* canvas = frame->get();
    if (canvas == nullptr) {
      error = "out of memory";
      return false;
    }
    canvas->format = AV_PIX_FMT_RGBA;
    canvas->width = width;
    canvas->height = height;
    if (av_frame_get_buffer(canvas, 0) < 0 || !clear(canvas)) {
      error = "out of memory";
      return false;
    }
  }
  decoder_ = std::move(decoder);
  videoTimeBase_ = videoTimeBase;
  return true;
}

bool BitmapSubtitles::clear(AVFrame* canvas) {
  // The filters may still hold the previous subtitle; it gets a buffer of its own.
  if (av_frame_make_writable(canvas) < 0) return false;
  for (int y = 0; y < canvas->height; ++y) {
    std::memset(canvas->data[0] + static_cast<int64_t>(y) * canvas->linesize[0], 0,
                static_cast<size_t>(canvas->width) * 4);
  }
  return true;
}

void BitmapSubtitles::decode(const AVPacket* packet) {
  if (!decoder_) return;
  AVSubtitle subtitle{};
  int got = 0;
  if (avcodec_decode_subtitle2(decoder_.get(), &subtitle, &got, const_cast<AVPacket*>(packet)) <
          0 ||
      got == 0) {
    return;
  }
  std::unique_ptr<AVSubtitle, SubtitleFreer> owner(&subtitle);
  // Rescaling does not keep AV_NOPTS_VALUE, so an untimed packet is caught before it.
  int64_t pts = subtitle.pts;
  if (pts == AV_NOPTS_VALUE) {
    if (packet->pts == AV_NOPTS_VALUE) return;
    pts = av_rescale_q(packet->pts, decoder_->pkt_timebase, AV_TIME_BASE_Q);
  }
  const AVRational ms{1, 1000};
  shownFrom_ = av_rescale_q(pts, AV_TIME_BASE_Q, videoTimeBase_) +
               av_rescale_q(subtitle.start_display_time, ms, videoTimeBase_);
  // An event without an end lasts until the next one.
  shownUntil_ = subtitle.end_display_time > subtitle.start_display_time &&
                        subtitle.end_display_time != UINT32_MAX
                    ? av_rescale_q(pts, AV_TIME_BASE_Q, videoTimeBase_) +
                          av_rescale_q(subtitle.end_display_time, ms, videoTimeBase_)
                    : INT64_MAX;
  showing_ = subtitle.num_rects > 0 && clear(canvas_.get());
  if (showing_) paint(subtitle);
}

void BitmapSubtitles::paint(const AVSubtitle& subtitle) {
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect* rect = subtitle.rects[i];
    if (rect->type != SUBTITLE_BITMAP || rect->data[0] == nullptr || rect->data[1] == nullptr) {
      continue;
    }
    const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    const int colours = std::clamp(rect->nb_colors, 0, 256);
    // Only the part inside the picture is drawn.
    const int x0 = std::max(rect->x, 0);
    const int y0 = std::max(rect->y, 0);
    const int x1 = std::min<int64_t>(int64_t{rect->x} + rect->w, canvas_->width);
    const int y1 = std::min<int64_t>(int64_t{rect->y} + rect->h, canvas_->height);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* src = rect->data[0] + static_cast<int64_t>(y - rect->y) * rect->linesize[0];
      uint8_t* dst = canvas_->data[0] + static_cast<int64_t>(y) * canvas_->linesize[0];
      for (int x = x0; x < x1; ++x) {
        const int index = src[x - rect->x];
        const uint32_t argb = index < colours ? palette[index] : 0;
        uint8_t* pixel = dst + 4 * x;
        pixel[0] = static_cast<uint8_t>(argb >> 16);
        pixel[1] = static_cast<uint8_t>(argb >> 8);
        pixel[2] = static_cast<uint8_t>(argb);
        pixel[3] = static_cast<uint8_t>(argb >> 24);
      }
    }
  }
}

const AVFrame* BitmapSubtitles::canvasAt(int64_t videoPts) {
  if (!decoder_) return nullptr;
  if (showing_ && videoPts != AV_NOPTS_VALUE && videoPts >= shownUntil_) showing_ = false;
  const bool visible = showing_ && (videoPts == AV_NOPTS_VALUE || videoPts >= shownFrom_);
  return visible ? canvas_.get() : blank_.get();
}

}  // namespace qm
