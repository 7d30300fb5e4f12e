// A picture in one of the decoded formats as plain RGB, for showing it on a screen.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/media_types.h"

namespace qm {

// Converts width x height pixels of `format` (tightly packed rows, as FrameSizeOf counts
// them) into R, G, B bytes, top row first. The YUV formats are read with the studio-range
// BT.601 matrix the PSP's player uses. False, `rgb` left empty, when `bytes` is short of
// the picture or a side is not positive.
bool PictureToRgb(PixelFormat format, const uint8_t* data, int64_t bytes, int32_t width,
                  int32_t height, std::vector<uint8_t>& rgb);

}  // namespace qm
