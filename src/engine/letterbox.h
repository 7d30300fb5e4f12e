// Black bars that frame a source picture whose shape differs from the target screen's.
#pragma once

#include <cstdint>
#include <optional>

#include "picture/frame_converter.h"
#include "picture/media_types.h"
#include "settings/movie_spec.h"

namespace qm {

struct AspectRatio {
  float width;
  float height;
};

// The shape a choice names: 4.0 : 3.0, 16.0 : 9.0, 1.85 : 1.0, 2.35 : 1.0; none for
// FromSource, which has no shape of its own.
std::optional<AspectRatio> AspectRatioOf(AspectChoice choice);

// Bars in output pixels for a width x height output picture. The source's own picture
// aspect ratio (the "2" header forms) wins over the user's sourceAspect; FromSource takes
// the shape of the source picture itself. Each bar is even; a display of no fixed shape or
// a zero aspect value gives no bars.
Margins ComputeLetterboxMargins(AspectChoice displayAspect, AspectChoice sourceAspect,
                                const VideoMediaType& sourceType, int32_t width, int32_t height);

}  // namespace qm
