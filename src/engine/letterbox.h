// Black bars that frame a source picture whose shape differs from the target screen's.
#pragma once

#include <array>
#include <cstdint>

#include "picture/frame_converter.h"
#include "picture/media_types.h"

namespace qm {

struct AspectRatio {
  float width;
  float height;
};

// Indexed by VideoJobParams::displayAspectRatio and ::sourceAspectRatio.
inline constexpr std::array<AspectRatio, 4> kAspectRatioTable = {
    AspectRatio{4.0f, 3.0f}, AspectRatio{16.0f, 9.0f}, AspectRatio{1.85f, 1.0f},
    AspectRatio{2.35f, 1.0f}};

// The sourceAspectRatio that takes the shape from the source picture itself: its size
// times its sample aspect ratio (square pixels unless the stream says otherwise).
inline constexpr int32_t kSourceAspectAuto = 4;

// Bars in output pixels for a width x height output picture. The source's own picture
// aspect ratio (the "2" header forms) wins over the user's sourceAspectRatio. Each bar is
// even; an index outside the table or a zero aspect value gives no bars.
Margins ComputeLetterboxMargins(int32_t displayAspectRatio, int32_t sourceAspectRatio,
                                const VideoMediaType& sourceType, int32_t width, int32_t height);

}  // namespace qm
