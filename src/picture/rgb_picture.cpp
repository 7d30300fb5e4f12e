/*
 * Converts a decoded picture in YV12, YUY2, RGB32 or RGB24 into a tightly packed array of R, G, B
 * bytes. PictureToRgb first checks the buffer size, then reads each pixel according to the
 * format's layout. The YUV formats go through PutYuv's fixed-point matrix; the RGB formats only
 * reorder bytes.
 */
#include "picture/rgb_picture.h"

#include <algorithm>

namespace qm {
namespace {

uint8_t Clamp(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Fixed point in 1/1024: 1.164 (Y - 16), 1.596 V, 0.813 V, 0.391 U, 2.018 U.
void PutYuv(uint8_t* rgb, int y, int u, int v) {
  // Example: y 235 with u and v at 128 gives luma 261048, and (261048 + 512) >> 10 = 255 in every
  // channel; y 16 gives 0.
  const int luma = 1192 * (y - 16);
  u -= 128;
  v -= 128;
  rgb[0] = Clamp((luma + 1634 * v + 512) >> 10);
  rgb[1] = Clamp((luma - 833 * v - 400 * u + 512) >> 10);
  rgb[2] = Clamp((luma + 2066 * u + 512) >> 10);
}

}  // namespace

bool PictureToRgb(PixelFormat format, const uint8_t* data, int64_t bytes, int32_t width,
                  int32_t height, std::vector<uint8_t>& rgb) {
  // Cleared first so that every false return leaves rgb empty.
  rgb.clear();
  if (data == nullptr || width <= 0 || height <= 0 || bytes < FrameSizeOf(format, width, height)) {
    return false;
  }
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  rgb.resize(w * h * 3);
  switch (format) {
    case PixelFormat::YV12: {
      const uint8_t* luma = data;
      // The planes follow one another with no padding: Y (w x h), then V, then U, each (w/2) x
      // (h/2).
      const uint8_t* vPlane = data + w * h;
      const uint8_t* uPlane = vPlane + (w / 2) * (h / 2);
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
          // An odd last column or row shares the chroma sample before it.
          const size_t chroma = std::min(y / 2, h / 2 - (h >= 2 ? 1 : 0)) * (w / 2) +
                                std::min(x / 2, w / 2 - (w >= 2 ? 1 : 0));
          // A picture one pixel wide or high has empty chroma planes, so 128 (no colour) is used
          // instead.
          const bool hasChroma = w >= 2 && h >= 2;
          PutYuv(&rgb[(y * w + x) * 3], luma[y * w + x], hasChroma ? uPlane[chroma] : 128,
                 hasChroma ? vPlane[chroma] : 128);
        }
      }
      return true;
    }
    case PixelFormat::YUY2: {
      const size_t stride = static_cast<size_t>(RowStrideOf(format, width));
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
          // Each even/odd pixel pair shares U and V; an odd x takes Y1 at byte 2.
          const uint8_t* pair = data + y * stride + (x & ~size_t{1}) * 2;  // Y0 U Y1 V
          PutYuv(&rgb[(y * w + x) * 3], pair[(x & 1) * 2], pair[1], pair[3]);
        }
      }
      return true;
    }
    case PixelFormat::RGB32:
    case PixelFormat::RGB24: {
      const size_t pixelBytes = format == PixelFormat::RGB32 ? 4 : 3;
      const size_t stride = static_cast<size_t>(RowStrideOf(format, width));
      for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
          const uint8_t* bgr = data + y * stride + x * pixelBytes;
          uint8_t* out = &rgb[(y * w + x) * 3];
          // Pixels are stored blue first; the fourth byte of RGB32 is skipped.
          out[0] = bgr[2];
          out[1] = bgr[1];
          out[2] = bgr[0];
        }
      }
      return true;
    }
  }
  // A format not handled above returns false with rgb empty.
  rgb.clear();
  return false;
}

}  // namespace qm
