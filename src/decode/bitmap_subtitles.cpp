#include "decode/bitmap_subtitles.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qm {
namespace {

struct SubtitleFreer {
  void operator()(AVSubtitle* subtitle) const { avsubtitle_free(subtitle); }
};

// Beyond these a canvas is not believed: the bitmaps are then placed on the picture as
// they are.
constexpr int32_t kMaxCanvasSide = 4096;
constexpr int64_t kMaxCanvasPixels = int64_t{4096} * 2304;
constexpr int32_t kMaxBitmapSide = 16384;

// Clamped far beyond any film so that sums of times stay within 64 bits.
constexpr int64_t kTimeLimit = int64_t{1} << 60;

int64_t ClampedTime(int64_t time) {
  return std::clamp(time, -kTimeLimit, kTimeLimit);
}

bool BelievableCanvas(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide &&
         int64_t{width} * height <= kMaxCanvasPixels;
}

}  // namespace

BitmapSubtitles::~BitmapSubtitles() = default;

bool BitmapSubtitles::open(const AVStream* stream, int32_t width, int32_t height,
                           AVRational videoTimeBase, Events events, std::string& error) {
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
  width_ = width;
  height_ = height;
  events_ = events;
  return true;
}

bool BitmapSubtitles::readApart(const std::string& path, int index,
                                const AVIOInterruptCB& interrupt) {
  return decoder_ && reader_.open(path, index, decoder_->codec_id, interrupt);
}

void BitmapSubtitles::seek(int64_t timeUs) {
  constexpr int64_t kShownBeforeUs = 10'000'000;
  if (decoder_ && reader_.seek(timeUs - kShownBeforeUs)) avcodec_flush_buffers(decoder_.get());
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

void BitmapSubtitles::canvasSize(int32_t& width, int32_t& height) const {
  // Decoders that know the frame their bitmaps refer to say so (a DVB display definition,
  // a Blu-ray presentation, a DVD track's stated size); DVB without one means its
  // standard 720x576; the rest are drawn for the picture itself.
  width = decoder_->width;
  height = decoder_->height;
  if (BelievableCanvas(width, height)) return;
  if (decoder_->codec_id == AV_CODEC_ID_DVB_SUBTITLE) {
    width = 720;
    height = 576;
  } else {
    width = width_;
    height = height_;
  }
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
  const int64_t base = ClampedTime(av_rescale_q(pts, AV_TIME_BASE_Q, videoTimeBase_));
  Event event;
  event.start = base + av_rescale_q(subtitle.start_display_time, ms, videoTimeBase_);
  if (subtitle.end_display_time > subtitle.start_display_time &&
      subtitle.end_display_time != UINT32_MAX) {
    event.end = base + av_rescale_q(subtitle.end_display_time, ms, videoTimeBase_);
  } else if (packet->duration > 0 && packet->duration < kTimeLimit) {
    // The container may know what the subpicture leaves open (Matroska block durations).
    event.end =
        ClampedTime(base + av_rescale_q(packet->duration, decoder_->pkt_timebase, videoTimeBase_));
  } else {
    event.end = INT64_MAX;  // until the next event
  }
  canvasSize(event.canvasWidth, event.canvasHeight);

  bool forced = false;
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    if ((subtitle.rects[i]->flags & AV_SUBTITLE_FLAG_FORCED) != 0) forced = true;
  }
  // An event that is not shown still ends the one before it.
  if (events_ == Events::All || forced) {
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
      const AVSubtitleRect* rect = subtitle.rects[i];
      if (rect->type != SUBTITLE_BITMAP || rect->data[0] == nullptr || rect->data[1] == nullptr ||
          rect->w <= 0 || rect->h <= 0 || rect->w > kMaxBitmapSide || rect->h > kMaxBitmapSide ||
          rect->linesize[0] < rect->w) {
        continue;
      }
      Bitmap bitmap;
      bitmap.x = rect->x;
      bitmap.y = rect->y;
      bitmap.width = rect->w;
      bitmap.height = rect->h;
      const int64_t size = int64_t{rect->w} * rect->h;
      bitmap.indices.resize(static_cast<size_t>(size));
      for (int y = 0; y < rect->h; ++y) {
        std::memcpy(bitmap.indices.data() + int64_t{y} * rect->w,
                    rect->data[0] + int64_t{y} * rect->linesize[0], static_cast<size_t>(rect->w));
      }
      const int colours = std::clamp(rect->nb_colors, 0, 256);
      std::memcpy(bitmap.palette.data(), rect->data[1], static_cast<size_t>(colours) * 4);
      event.bytes += size;
      event.bitmaps.push_back(std::move(bitmap));
    }
  }
  enqueue(std::move(event));
}

void BitmapSubtitles::enqueue(Event event) {
  event.serial = nextSerial_++;
  const auto at =
      std::upper_bound(waiting_.begin(), waiting_.end(), event.start,
                       [](int64_t start, const Event& waiting) { return start < waiting.start; });
  waitingBytes_ += event.bytes;
  waiting_.insert(at, std::move(event));
  while (!waiting_.empty() &&
         (waiting_.size() > kMaxWaitingEvents || waitingBytes_ > kMaxWaitingBytes)) {
    waitingBytes_ -= waiting_.front().bytes;
    waiting_.pop_front();
  }
}

bool BitmapSubtitles::paintBitmaps(const Event& event, AVFrame* target) {
  if (!clear(target)) return false;
  for (const Bitmap& bitmap : event.bitmaps) {
    // Only the part inside the canvas is drawn.
    const int64_t x0 = std::max(bitmap.x, 0);
    const int64_t y0 = std::max(bitmap.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{bitmap.x} + bitmap.width, target->width);
    const int64_t y1 = std::min<int64_t>(int64_t{bitmap.y} + bitmap.height, target->height);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* src = bitmap.indices.data() + (y - bitmap.y) * bitmap.width;
      uint8_t* dst = target->data[0] + y * target->linesize[0];
      for (int64_t x = x0; x < x1; ++x) {
        const uint32_t argb = bitmap.palette[src[x - bitmap.x]];
        uint8_t* pixel = dst + 4 * x;
        pixel[0] = static_cast<uint8_t>(argb >> 16);
        pixel[1] = static_cast<uint8_t>(argb >> 8);
        pixel[2] = static_cast<uint8_t>(argb);
        pixel[3] = static_cast<uint8_t>(argb >> 24);
      }
    }
  }
  return true;
}

bool BitmapSubtitles::paint(const Event& event) {
  if (event.canvasWidth == width_ && event.canvasHeight == height_) {
    return paintBitmaps(event, canvas_.get());
  }
  // Bitmaps meant for a frame of another size are drawn there, and that frame is
  // stretched over the picture, as a player lays the subtitle frame over the video.
  if (!drawn_ || drawn_->width != event.canvasWidth || drawn_->height != event.canvasHeight) {
    drawn_.reset(av_frame_alloc());
    if (!drawn_) return false;
    drawn_->format = AV_PIX_FMT_RGBA;
    drawn_->width = event.canvasWidth;
    drawn_->height = event.canvasHeight;
    if (av_frame_get_buffer(drawn_.get(), 0) < 0) {
      drawn_.reset();
      return false;
    }
  }
  scaler_.reset(sws_getCachedContext(scaler_.release(), event.canvasWidth, event.canvasHeight,
                                     AV_PIX_FMT_RGBA, width_, height_, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_ || !paintBitmaps(event, drawn_.get()) || av_frame_make_writable(canvas_.get()) < 0) {
    return false;
  }
  return sws_scale(scaler_.get(), drawn_->data, drawn_->linesize, 0, event.canvasHeight,
                   canvas_->data, canvas_->linesize) > 0;
}

const AVFrame* BitmapSubtitles::canvasAt(int64_t videoPts) {
  if (!decoder_) return nullptr;
  if (videoPts != AV_NOPTS_VALUE) {
    reader_.readUntil(videoPts, videoTimeBase_, [this](const AVPacket* packet) { decode(packet); });
    // Of the events whose time has come, the latest is shown; those it replaced never were.
    while (!waiting_.empty() && waiting_.front().start <= videoPts) {
      waitingBytes_ -= waiting_.front().bytes;
      current_ = std::move(waiting_.front());
      waiting_.pop_front();
      hasCurrent_ = true;
    }
    if (hasCurrent_ && videoPts >= current_.end) {
      current_ = Event{};  // its bitmaps are not needed again
      hasCurrent_ = false;
    }
  }
  const bool visible =
      hasCurrent_ && !current_.bitmaps.empty() &&
      (videoPts == AV_NOPTS_VALUE || (videoPts >= current_.start && videoPts < current_.end));
  if (!visible) return blank_.get();
  if (paintedSerial_ != current_.serial) {
    paintedSerial_ = 0;
    if (!paint(current_)) return blank_.get();
    paintedSerial_ = current_.serial;
  }
  return canvas_.get();
}

}  // namespace qm
