// Brings decoded pictures to the output size, bars, orientation and planar YV12.
#pragma once

#include <cstdint>

#include "picture/media_types.h"

namespace qm {

// Black bars inside the output picture, in output pixels.
struct Margins {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// What a converter is set up for: the decoded picture and the picture it becomes.
struct ConversionGeometry {
  int sourceWidth = 0;
  int sourceHeight = 0;
  PixelFormat sourceFormat = PixelFormat::YV12;
  int outputWidth = 0;
  int outputHeight = 0;
  bool flip = false;  // turn the picture upside down
  Margins bars = {};  // each even
};

class FrameConverter {
 public:
  virtual ~FrameConverter() = default;

  // Returns a negative value on failure (sizes it cannot serve included), otherwise the
  // PixelFormat value of what convert() delivers: YV12 whenever scaling is set up, the source
  // format when the picture passes through unchanged. A converter may be set up again; its
  // buffers are freed when it is destroyed.
  virtual int setup(const ConversionGeometry& geometry) = 0;

  // Converts one frame; `out` points at the result (a converter buffer, or `frame` itself
  // when passing through), valid until the next convert() or setup(). Returns its byte size.
  virtual int convert(const uint8_t* frame, int stride, const uint8_t*& out) = 0;
};

}  // namespace qm
