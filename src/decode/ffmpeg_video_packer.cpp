/*
 * Turns decoded frames into tightly packed pictures of one layout fixed per stream. setup picks
 * that layout (YV12, YUY2, or RGB32 for odd sizes), the frame size in bytes, the aspect ratio and
 * the frame duration. For each frame, prepare decides whether a plain copy fits or libswscale must
 * convert it, and write fills the caller's buffer in that way. prepare must run before write on
 * each frame, because write relies on the scaler and the choice prepare left behind.
 */
#include "decode/ffmpeg_video_packer.h"

#include <cstring>

extern "C" {
#include <libavutil/rational.h>
}

namespace qm {
namespace {

// Copies row by row because a decoder's lines may be longer than the picture (linesize beyond
// rowBytes), while dst rows lie exactly dstStride apart.
void CopyPlane(uint8_t* dst, int64_t dstStride, const uint8_t* src, int srcStride, int64_t rowBytes,
               int rows) {
  for (int y = 0; y < rows; ++y) {
    std::memcpy(dst + y * dstStride, src + static_cast<int64_t>(y) * srcStride,
                static_cast<size_t>(rowBytes));
  }
}

}  // namespace

AVRational PictureAspectOf(int32_t width, int32_t height, AVRational sampleAspect) {
  if (sampleAspect.num <= 0 || sampleAspect.den <= 0 || width <= 0 || height <= 0) {
    return {0, 0};
  }
  AVRational aspect{0, 0};
  // Example: 720x480 with sample aspect 8:9 gives 5760/4320, reduced to 4:3.
  av_reduce(&aspect.num, &aspect.den, int64_t{width} * sampleAspect.num,
            int64_t{height} * sampleAspect.den, INT32_MAX);
  return aspect;
}

bool VideoFramePacker::setup(const PictureShape& shape, const AVStream* stream,
                             std::string& error) {
  width_ = shape.width;
  height_ = shape.height;
  if (width_ <= 0 || height_ <= 0) {
    error = "the picture size of the video stream is unknown";
    return false;
  }
  if (width_ > kMaxPictureSide || height_ > kMaxPictureSide) {
    error = "the picture is " + std::to_string(width_) + "x" + std::to_string(height_) +
            " pixels; at most " + std::to_string(kMaxPictureSide) +
            " pixels per side can be converted";
    return false;
  }

  const AVPixelFormat pixelFormat = shape.format;
  const int64_t w = width_;
  const int64_t h = height_;
  type_ = VideoMediaType{};
  type_.width = width_;
  type_.height = height_;
  int64_t frameBytes = 0;
  if (width_ % 2 != 0 || height_ % 2 != 0) {
    // The frame converter pads odd sizes in the RGB layouts; top-down, so the height is
    // negative.
    type_.layout = SourceLayout::RGB32;
    type_.height = -height_;
    directFormat_ = AV_PIX_FMT_NONE;
    scaledFormat_ = AV_PIX_FMT_BGR0;
    frameBytes = FrameSizeOf(PixelFormat::RGB32, w, h);
  } else if (pixelFormat == AV_PIX_FMT_YUYV422) {
    type_.layout = SourceLayout::YUY2;
    directFormat_ = AV_PIX_FMT_YUYV422;
    scaledFormat_ = AV_PIX_FMT_YUYV422;
    frameBytes = FrameSizeOf(PixelFormat::YUY2, w, h);
  } else {
    type_.layout = SourceLayout::YV12;
    // Full-range 4:2:0 (JPEG pictures) has the same planes but other levels: it goes through
    // libswscale, which brings it to the video range every consumer of YV12 expects.
    directFormat_ = pixelFormat == AV_PIX_FMT_YUV420P ? pixelFormat : AV_PIX_FMT_NONE;
    scaledFormat_ = AV_PIX_FMT_YUV420P;
    frameBytes = FrameSizeOf(PixelFormat::YV12, w, h);
  }
  // Checked before narrowing to int32 below, so the stored size never wraps.
  if (frameBytes > kMaxFrameBytes) {
    error = "a picture of " + std::to_string(width_) + "x" + std::to_string(height_) +
            " pixels is too large to convert";
    return false;
  }
  frameBytes_ = static_cast<int32_t>(frameBytes);

  // Square pixels leave the framing to the user's source-shape setting; any other declared
  // shape travels as a picture aspect ratio.
  const AVRational sampleAspect = shape.sampleAspect;
  const AVRational pictureAspect = PictureAspectOf(width_, height_, sampleAspect);
  // Square samples give no picture aspect even though the reduced ratio is known: 1:1 on 1920x1080
  // still leaves hasPictureAspect false.
  if (pictureAspect.num > 0 && sampleAspect.num != sampleAspect.den) {
    type_.hasPictureAspect = true;
    type_.pictAspectX = static_cast<uint32_t>(pictureAspect.num);
    type_.pictAspectY = static_cast<uint32_t>(pictureAspect.den);
  } else {
    type_.hasPictureAspect = false;
  }

  // The filters' rate where they change it (film brought back from telecine).
  const bool filtered = shape.frameRate.num > 0 && shape.frameRate.den > 0;
  const AVRational rate = filtered ? shape.frameRate : stream->avg_frame_rate;
  // Example: 30000/1001 gives 10000000 x 1001 / 30000 = 333666.7, rounded to 333667.
  type_.avgTimePerFrameHns =
      (rate.num > 0 && rate.den > 0) ? av_rescale(10000000, rate.den, rate.num) : 0;
  return true;
}

bool VideoFramePacker::prepare(const AVFrame* frame) {
  if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxPictureSide ||
      frame->height > kMaxPictureSide) {
    return false;
  }
  // A frame of the right format but another size still goes through the scaler, which brings it to
  // the stream's size.
  if (frame->format == directFormat_ && frame->width == width_ && frame->height == height_) {
    useScaler_ = false;
    return true;
  }
  // The previous context is handed back so libswscale can reuse it when nothing changed, or
  // replace it otherwise. A null result leaves useScaler_ false, and the frame is skipped.
  scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), width_, height_,
                                     scaledFormat_, SWS_BILINEAR, nullptr, nullptr, nullptr));
  useScaler_ = scaler_ != nullptr;
  return useScaler_;
}

void VideoFramePacker::write(const AVFrame* frame, uint8_t* dst) const {
  const int64_t w = width_;
  const int64_t h = height_;
  uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  switch (type_.layout) {
    case SourceLayout::YV12:
      // Y, then V, then U; libswscale calls them Y, U, V.
      planes[1] = dst + 5 * w * h / 4;
      planes[2] = dst + w * h;
      strides[0] = width_;
      strides[1] = width_ / 2;
      strides[2] = width_ / 2;
      break;
    case SourceLayout::YUY2:
      strides[0] = 2 * width_;
      break;
    default:
      strides[0] = 4 * width_;
      break;
  }
  if (useScaler_) {
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return;
  }
  // YUY2 is one packed plane of 2 bytes per pixel.
  if (type_.layout == SourceLayout::YUY2) {
    CopyPlane(dst, 2 * w, frame->data[0], frame->linesize[0], 2 * w, height_);
    return;
  }
  // Only YUV420P reaches here, so its U and V planes go to the slots set above, each a quarter the
  // size of Y.
  CopyPlane(planes[0], w, frame->data[0], frame->linesize[0], w, height_);
  CopyPlane(planes[1], w / 2, frame->data[1], frame->linesize[1], w / 2, height_ / 2);
  CopyPlane(planes[2], w / 2, frame->data[2], frame->linesize[2], w / 2, height_ / 2);
}

}  // namespace qm
