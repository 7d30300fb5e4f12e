// XviD's packed-to-planar input converters (the conversions its encoder applies to YUY2,
// BGRA and BGR input), for pictures that are scaled before they reach an encoder.
#pragma once

#include <cstdint>

#include "picture/media_types.h"

namespace qm {

// Converts a width x height packed picture (rows srcStride bytes apart) into planar 4:2:0.
// width and height must be even. Rows are read bottom-up when vflip is set. False for YV12
// or an unknown format.
bool XvidPackedToPlanar(PixelFormat format, const uint8_t* src, int srcStride, int width,
                        int height, uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int uvStride,
                        bool vflip);

}  // namespace qm
