// How a decoded picture becomes the movie's: the frame converter's set-up, shared by the
// conversion and the preview so that a preview shows exactly what the movie will.
#pragma once

#include "engine/worker_formats.h"
#include "picture/frame_converter.h"

namespace qm {

// The source picture to the resolved output size, with the letterbox bars for the job's
// aspect ratios and the job's flip (ResolvePicture has folded a top-down source into it).
ConversionGeometry MovieGeometry(const SourcePicture& picture, const VideoSpec& video,
                                 const VideoMediaType& sourceType);

}  // namespace qm
