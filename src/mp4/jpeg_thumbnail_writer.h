// The .THM thumbnail beside each movie: one of its pictures in its own shape inside
// 160 x 120, as JPEG.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mp4/thumbnail_writer.h"
#include "picture/frame_converter.h"

namespace qm {

class JpegThumbnailWriter : public ThumbnailWriter {
 public:
  using ConverterFactory = std::function<std::unique_ptr<FrameConverter>()>;

  explicit JpegThumbnailWriter(ConverterFactory makeConverter);
  bool prepare(const VideoMediaType& type, const Margins& bars) override;
  double take(const uint8_t* frame) override;
  void keep() override;
  bool write(const std::string& moviePath) override;

 private:
  ConverterFactory makeConverter_;
  std::unique_ptr<FrameConverter> converter_;
  PixelFormat delivered_ = PixelFormat::YV12;  // what the converter hands out
  int stride_ = 0;                             // of the source frames, in bytes
  Margins bars_;
  // Both 160 x 120 RGB; keep() swaps them.
  std::vector<uint8_t> taken_;
  std::vector<uint8_t> kept_;
  bool hasTaken_ = false;
  bool hasKept_ = false;
};

// 160 x 120 pictures of the converter's output formats into RGB, top row first.
void Yv12ToRgb(const uint8_t* yv12, uint8_t* rgb);
void Yuy2ToRgb(const uint8_t* yuy2, uint8_t* rgb);
void Rgb32ToRgb(const uint8_t* bgrx, uint8_t* rgb);
void Rgb24ToRgb(const uint8_t* bgr, uint8_t* rgb);

// The standard deviation of the light of a 160 x 120 RGB picture inside `bars`.
double LightSpread(const uint8_t* rgb, const Margins& bars);

}  // namespace qm
