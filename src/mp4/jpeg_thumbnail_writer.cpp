/*
 * Turns candidate movie frames into 160 x 120 RGB pictures, scores them, and writes the chosen one
 * as the JPEG thumbnail. prepare() builds a FrameConverter that scales the source into 160 x 120
 * with the given bars. take() converts one frame into taken_, expands the converter's output
 * format to RGB, and scores it by LightSpread. keep() swaps that picture into kept_, and write()
 * compresses kept_ beside the movie. take() returns -1 until prepare() has succeeded, keep() acts
 * only after a successful take(), and write() fails until something was kept.
 */
#include "mp4/jpeg_thumbnail_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "mp4/jpeg_file.h"
#include "settings/psp_layout.h"

namespace qm {
namespace {

constexpr int kW = kThumbnailWidth;
constexpr int kH = kThumbnailHeight;

// The coefficients are single precision; the sums are formed in double precision.
constexpr float kLuma = 1.164f;
constexpr float kRedFromV = 1.596f;
constexpr float kGreenFromV = 0.813f;
constexpr float kGreenFromU = 0.391f;
constexpr float kBlueFromU = 2.018f;

// Clamping before the cast keeps out-of-range values from overflowing int. Example: 255.9 gives
// 255, -0.7 gives 0, and 300 clamps to 256 and then to 255.
uint8_t ClampTruncated(double v) {
  int i = static_cast<int>(std::clamp(v, -1.0, 256.0));  // truncates toward zero
  return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

// Studio-range BT.601 to full range. Y=16 with U=V=128 gives black, 0. Y=235 gives 1.164 × 219 ≈
// 254.9, which truncates to 254.
void PutPixel(uint8_t* rgb, int y, int u, int v) {
  double luma = static_cast<double>(kLuma) * (y - 16);
  rgb[0] = ClampTruncated(luma + static_cast<double>(kRedFromV) * (v - 128));
  rgb[1] = ClampTruncated(luma - static_cast<double>(kGreenFromV) * (v - 128) -
                          static_cast<double>(kGreenFromU) * (u - 128));
  rgb[2] = ClampTruncated(luma + static_cast<double>(kBlueFromU) * (u - 128));
}

}  // namespace

// The planes are Y, then V, then U. Each chroma sample covers a 2 x 2 block; pixel (5, 3) reads
// chroma index 1 × 80 + 2 = 82.
void Yv12ToRgb(const uint8_t* yv12, uint8_t* rgb) {
  const uint8_t* lumaPlane = yv12;
  const uint8_t* vPlane = yv12 + kW * kH;
  const uint8_t* uPlane = vPlane + (kW / 2) * (kH / 2);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int chroma = (y / 2) * (kW / 2) + x / 2;
      PutPixel(rgb + (y * kW + x) * 3, lumaPlane[y * kW + x], uPlane[chroma], vPlane[chroma]);
    }
  }
}

// Each four bytes carry two neighbouring pixels that share one U and one V.
void Yuy2ToRgb(const uint8_t* yuy2, uint8_t* rgb) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; x += 2) {
      const uint8_t* p = yuy2 + (y * kW + x) * 2;  // Y0 U Y1 V
      PutPixel(rgb + (y * kW + x) * 3, p[0], p[1], p[3]);
      PutPixel(rgb + (y * kW + x + 1) * 3, p[2], p[1], p[3]);
    }
  }
}

// Source pixels are blue, green, red and an unused fourth byte; only the order is reversed.
void Rgb32ToRgb(const uint8_t* bgrx, uint8_t* rgb) {
  for (int i = 0; i < kW * kH; ++i) {
    rgb[i * 3] = bgrx[i * 4 + 2];
    rgb[i * 3 + 1] = bgrx[i * 4 + 1];
    rgb[i * 3 + 2] = bgrx[i * 4];
  }
}

void Rgb24ToRgb(const uint8_t* bgr, uint8_t* rgb) {
  for (int i = 0; i < kW * kH; ++i) {
    rgb[i * 3] = bgr[i * 3 + 2];
    rgb[i * 3 + 1] = bgr[i * 3 + 1];
    rgb[i * 3 + 2] = bgr[i * 3];
  }
}

// Bars wider than the picture leave an empty region and a spread of 0. Clamping right to at least
// left, and bottom to at least top, keeps the loops from running backwards.
double LightSpread(const uint8_t* rgb, const Margins& bars) {
  const int left = std::clamp(bars.left, 0, kW);
  const int right = std::clamp(kW - bars.right, left, kW);
  const int top = std::clamp(bars.top, 0, kH);
  const int bottom = std::clamp(kH - bars.bottom, top, kH);
  int64_t sum = 0;
  int64_t squares = 0;
  int64_t count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const uint8_t* p = rgb + (y * kW + x) * 3;
      // BT.601 weights in 1/256.
      const int light = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
      // The weights add up to 256, so light stays within 0 to 255 and light × light fits an int.
      sum += light;
      squares += light * light;
      ++count;
    }
  }
  // Variance is the mean of squares minus the squared mean. Example: half the pixels at 0 and half
  // at 255 give a mean of 127.5 and a spread of 127.5; a flat picture gives 0.
  if (count == 0) return 0;
  const double mean = static_cast<double>(sum) / static_cast<double>(count);
  const double variance = static_cast<double>(squares) / static_cast<double>(count) - mean * mean;
  return variance > 0 ? std::sqrt(variance) : 0;
}

JpegThumbnailWriter::JpegThumbnailWriter(ConverterFactory makeConverter)
    : makeConverter_(std::move(makeConverter)) {}

bool JpegThumbnailWriter::prepare(const VideoMediaType& type, const Margins& bars) {
  // State is cleared first, so after a failed prepare() take() returns -1 and write() writes
  // nothing.
  converter_.reset();
  hasTaken_ = false;
  hasKept_ = false;
  // A height of the most negative value has no upright counterpart.
  if (!makeConverter_ || type.width <= 0 || type.height == 0 ||
      type.height == std::numeric_limits<decltype(type.height)>::min()) {
    // A height of 0 or a width of 0 or less is rejected. A negative height is accepted and later
    // flips the picture.
    return false;
  }
  // A factory that throws counts as no converter: the movie goes on without a thumbnail.
  try {
    converter_ = makeConverter_();
  } catch (const std::exception&) {
    return false;
  }
  if (!converter_) return false;

  ConversionGeometry geometry;
  geometry.sourceWidth = type.width;
  geometry.flip = type.height < 0;  // a top-down picture
  geometry.sourceHeight = geometry.flip ? -type.height : type.height;
  // The worker's mapping: RGB24 is read as RGB24 (a 3-byte picture read with a 4-byte
  // stride would run past the frame), anything unknown as RGB32.
  geometry.sourceFormat = PixelFormatOf(type.layout);
  geometry.outputWidth = kW;
  geometry.outputHeight = kH;
  geometry.bars = bars;
  const int64_t stride = RowStrideOf(geometry.sourceFormat, type.width);
  // The stride must fit the int that convert() takes. A negative result from setup() is a refusal,
  // and values past RGB24's are refused too.
  const int delivered = stride <= 0x7FFFFFFF ? converter_->setup(geometry) : -1;
  if (delivered < 0 || delivered > static_cast<int>(PixelFormat::RGB24)) {
    converter_.reset();
    return false;
  }
  delivered_ = static_cast<PixelFormat>(delivered);
  stride_ = static_cast<int>(stride);
  bars_ = bars;
  taken_.assign(kThumbnailRgbBytes, 0);
  kept_.assign(kThumbnailRgbBytes, 0);
  return true;
}

// Returns the light spread of the frame, which is 0 or more, or -1 when nothing was converted. A
// failure therefore scores below any real picture.
double JpegThumbnailWriter::take(const uint8_t* frame) {
  // Cleared first, so a failed take() cannot let keep() store an older picture.
  hasTaken_ = false;
  if (!converter_ || frame == nullptr) return -1;
  const uint8_t* picture = nullptr;
  const int bytes = converter_->convert(frame, stride_, picture);
  // A picture shorter than a full 160 x 120 frame of the delivered format would make the
  // converters read past its end.
  if (picture == nullptr || bytes < FrameSizeOf(delivered_, kW, kH)) return -1;
  switch (delivered_) {
    case PixelFormat::YV12:
      Yv12ToRgb(picture, taken_.data());
      break;
    case PixelFormat::YUY2:
      Yuy2ToRgb(picture, taken_.data());
      break;
    case PixelFormat::RGB32:
      Rgb32ToRgb(picture, taken_.data());
      break;
    case PixelFormat::RGB24:
      Rgb24ToRgb(picture, taken_.data());
      break;
  }
  hasTaken_ = true;
  return LightSpread(taken_.data(), bars_);
}

void JpegThumbnailWriter::keep() {
  if (!hasTaken_) return;
  // A swap, not a copy: the old kept picture becomes the buffer that the next take() overwrites.
  taken_.swap(kept_);
  hasTaken_ = false;
  hasKept_ = true;
}

// The thumbnail path is derived from the movie's path.
bool JpegThumbnailWriter::write(const std::string& moviePath) {
  return hasKept_ && WriteJpeg(ThumbnailPathOf(moviePath), kept_.data()) == 0;
}

}  // namespace qm
