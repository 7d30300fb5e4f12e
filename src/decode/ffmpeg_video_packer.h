// Brings decoded pictures into the source's picture layout: YV12 or YUY2 copied tight
// when the decoder delivers them, anything else (and any picture whose size changes
// mid-stream) converted with libswscale at the stream's size.
#pragma once

#include <cstdint>
#include <string>

#include "decode/ffmpeg_handles.h"
#include "decode/video_filter_graph.h"
#include "picture/input_limits.h"
#include "picture/media_types.h"

namespace qm {

class VideoFramePacker {
 public:
  // Chooses the picture layout for pictures of `shape` from `stream`. False (and `error`
  // says why) when the picture size is unknown or absurd.
  bool setup(const PictureShape& shape, const AVStream* stream, std::string& error);

  const VideoMediaType& type() const { return type_; }
  int32_t frameBytes() const { return frameBytes_; }
  // Length of one frame when the frame does not say: 0 when the rate is unknown.
  int64_t frameDurationHns() const { return type_.avgTimePerFrameHns; }

  // Makes ready to write `frame`; false when it cannot be converted (the frame is skipped).
  bool prepare(const AVFrame* frame);
  // Writes the frame prepared last into `dst` (frameBytes() bytes).
  void write(const AVFrame* frame, uint8_t* dst) const;

 private:
  VideoMediaType type_;
  int32_t width_ = 0;  // the stream's size, always positive
  int32_t height_ = 0;
  int32_t frameBytes_ = 0;
  AVPixelFormat directFormat_ = AV_PIX_FMT_NONE;  // decoder layout copied as it is
  AVPixelFormat scaledFormat_ = AV_PIX_FMT_NONE;  // libswscale's name for the layout
  SwsContextPtr scaler_;
  bool useScaler_ = false;
};

// Picture aspect ratio of a picture of width x height with the given sample aspect ratio,
// reduced; {0, 0} when the sample aspect ratio is unknown.
AVRational PictureAspectOf(int32_t width, int32_t height, AVRational sampleAspect);

}  // namespace qm
