// Brings decoded pictures to the output size, bars, orientation and planar YV12.
#pragma once

#include <cstdint>

#include "source/media_types.h"

namespace qm {

class FrameConverter {
 public:
  virtual ~FrameConverter() = default;

  // Clears every buffer and descriptor; called on a fresh converter before Setup.
  virtual void Reset() = 0;

  // Returns a negative value on failure (sizes it cannot serve included), otherwise the
  // PixelFormat value of what Convert delivers: YV12 whenever scaling is set up, the source
  // format when the picture passes through unchanged. Margins are bar sizes in output
  // pixels, each even.
  virtual int Setup(int srcWidth, int srcHeight, PixelFormat inputFormat, int outWidth,
                    int outHeight, bool flip, int top, int bottom, int left, int right) = 0;

  // Converts one frame; `out` points at the result (a converter buffer, or `frame` itself
  // when passing through), valid until the next Convert or Destroy. Returns its byte size.
  virtual int Convert(const uint8_t* frame, int stride, const uint8_t*& out) = 0;

  virtual void Destroy() = 0;
};

}  // namespace qm
