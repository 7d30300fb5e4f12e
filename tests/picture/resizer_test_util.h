// Planar test pictures for the resizer and converter tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "picture/resizer.h"

namespace qm::testing {

// A YV12 picture with its own storage; rows may be wider than the picture (stride padding).
struct Yv12Buffer {
  // Picture size in pixels; planeWidth and planeHeight halve both for the two chroma planes,
  // rounding down.
  int width = 0, height = 0;
  // Extra bytes added to the end of every row of every plane, so stride exceeds the visible width
  // by exactly pad.
  int pad = 0;
  std::vector<uint8_t> bytes;

  // Sizes the buffer as one luma plane plus two chroma planes. For example, 6x4 with pad 2 gives
  // stride(0)=8 and stride(1)=5, so 8*4 + 2*5*2 = 52 bytes, all set to fill.
  Yv12Buffer(int w, int h, int rowPad = 0, uint8_t fill = 0) : width(w), height(h), pad(rowPad) {
    bytes.assign(static_cast<size_t>(stride(0)) * h + 2 * static_cast<size_t>(stride(1)) * (h / 2),
                 fill);
  }
  int stride(int plane) const { return (plane == 0 ? width : width / 2) + pad; }
  int planeHeight(int plane) const { return plane == 0 ? height : height / 2; }
  int planeWidth(int plane) const { return plane == 0 ? width : width / 2; }
  // The planes lie back to back with no gap between them: luma, then one chroma plane, then the
  // other. Any plane index other than 0 or 1 gives the third plane's offset.
  size_t offset(int plane) const {
    const size_t y = static_cast<size_t>(stride(0)) * height;
    const size_t c = static_cast<size_t>(stride(1)) * (height / 2);
    return plane == 0 ? 0 : (plane == 1 ? y : y + c);
  }
  uint8_t* row(int plane, int r) {
    return bytes.data() + offset(plane) + static_cast<size_t>(r) * stride(plane);
  }
  const uint8_t* row(int plane, int r) const {
    return bytes.data() + offset(plane) + static_cast<size_t>(r) * stride(plane);
  }
  // Both views point into bytes, so they stay valid only while the vector is neither resized nor
  // destroyed.
  PlanarImage image() {
    PlanarImage img;
    for (int k = 0; k < 3; ++k) {
      img.plane[k] = bytes.data() + offset(k);
      img.stride[k] = stride(k);
    }
    return img;
  }
  ConstPlanarImage constImage() const {
    ConstPlanarImage img;
    for (int k = 0; k < 3; ++k) {
      img.plane[k] = bytes.data() + offset(k);
      img.stride[k] = stride(k);
    }
    return img;
  }
  // Randomizes the padding bytes as well as the pixels, so code that reads past a row's width sees
  // noise.
  void fillRandom(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
  }
};

}  // namespace qm::testing
