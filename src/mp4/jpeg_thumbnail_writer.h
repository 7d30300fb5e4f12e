// The .THM thumbnail beside each movie: the first frame squeezed to 160 x 120, as JPEG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mp4/thumbnail_writer.h"
#include "picture/frame_converter.h"

namespace qm {

class JpegThumbnailWriter : public ThumbnailWriter {
 public:
  using ConverterFactory = std::function<std::unique_ptr<FrameConverter>()>;

  explicit JpegThumbnailWriter(ConverterFactory makeConverter);
  void write(const std::string& moviePath, const VideoMediaType& type,
             const uint8_t* frame) override;

 private:
  ConverterFactory makeConverter_;
};

// 160 x 120 pictures of the converter's output formats into RGB, top row first.
void Yv12ToRgb(const uint8_t* yv12, uint8_t* rgb);
void Yuy2ToRgb(const uint8_t* yuy2, uint8_t* rgb);
void Rgb32ToRgb(const uint8_t* bgrx, uint8_t* rgb);
void Rgb24ToRgb(const uint8_t* bgr, uint8_t* rgb);

}  // namespace qm
