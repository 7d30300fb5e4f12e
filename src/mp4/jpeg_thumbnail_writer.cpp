#include "mp4/jpeg_thumbnail_writer.h"

#include <algorithm>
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

uint8_t ClampTruncated(double v) {
  int i = static_cast<int>(std::clamp(v, -1.0, 256.0));  // truncates toward zero
  return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

void PutPixel(uint8_t* rgb, int y, int u, int v) {
  double luma = static_cast<double>(kLuma) * (y - 16);
  rgb[0] = ClampTruncated(luma + static_cast<double>(kRedFromV) * (v - 128));
  rgb[1] = ClampTruncated(luma - static_cast<double>(kGreenFromV) * (v - 128) -
                          static_cast<double>(kGreenFromU) * (u - 128));
  rgb[2] = ClampTruncated(luma + static_cast<double>(kBlueFromU) * (u - 128));
}

}  // namespace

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

void Yuy2ToRgb(const uint8_t* yuy2, uint8_t* rgb) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; x += 2) {
      const uint8_t* p = yuy2 + (y * kW + x) * 2;  // Y0 U Y1 V
      PutPixel(rgb + (y * kW + x) * 3, p[0], p[1], p[3]);
      PutPixel(rgb + (y * kW + x + 1) * 3, p[2], p[1], p[3]);
    }
  }
}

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

JpegThumbnailWriter::JpegThumbnailWriter(ConverterFactory makeConverter)
    : makeConverter_(std::move(makeConverter)) {}

void JpegThumbnailWriter::write(const std::string& moviePath, const VideoMediaType& type,
                                const uint8_t* frame) {
  // A height of the most negative value has no upright counterpart.
  if (!frame || !makeConverter_ || type.width <= 0 || type.height == 0 ||
      type.height == std::numeric_limits<decltype(type.height)>::min())
    return;
  std::unique_ptr<FrameConverter> converter;
  try {
    converter = makeConverter_();
  } catch (const std::exception&) {
    return;
  }
  if (!converter) return;

  ConversionGeometry geometry;
  geometry.sourceWidth = type.width;
  geometry.flip = type.height < 0;  // a top-down picture
  geometry.sourceHeight = geometry.flip ? -type.height : type.height;
  // The worker's mapping: RGB24 is read as RGB24 (a 3-byte picture read with a 4-byte
  // stride would run past the frame), anything unknown as RGB32.
  geometry.sourceFormat = PixelFormatOf(type.layout);
  geometry.outputWidth = kW;
  geometry.outputHeight = kH;
  int64_t stride = RowStrideOf(geometry.sourceFormat, type.width);
  if (stride > 0x7FFFFFFF) return;

  int delivered = converter->setup(geometry);
  if (delivered >= 0) {
    const uint8_t* picture = nullptr;
    int bytes = converter->convert(frame, static_cast<int>(stride), picture);
    auto outFormat = static_cast<PixelFormat>(delivered);
    bool known = delivered <= static_cast<int>(PixelFormat::RGB24);
    if (picture && known && bytes >= FrameSizeOf(outFormat, kW, kH)) {
      std::vector<uint8_t> rgb(kThumbnailRgbBytes);
      switch (outFormat) {
        case PixelFormat::YV12:
          Yv12ToRgb(picture, rgb.data());
          break;
        case PixelFormat::YUY2:
          Yuy2ToRgb(picture, rgb.data());
          break;
        case PixelFormat::RGB32:
          Rgb32ToRgb(picture, rgb.data());
          break;
        case PixelFormat::RGB24:
          Rgb24ToRgb(picture, rgb.data());
          break;
      }
      WriteJpeg(ThumbnailPathOf(moviePath), rgb.data());
    }
  }
}

}  // namespace qm
