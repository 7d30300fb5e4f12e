/*
 * Builds the frame converter's set-up: the source picture's size and format and the job's output
 * size and flip are copied, and the letterbox bars come from the job's display and source aspect
 * choices, measured in output pixels.
 */
#include "engine/movie_geometry.h"

#include "engine/letterbox.h"

namespace qm {

ConversionGeometry MovieGeometry(const SourcePicture& picture, const VideoSpec& video,
                                 const VideoMediaType& sourceType) {
  ConversionGeometry geometry;
  geometry.sourceWidth = picture.width;
  geometry.sourceHeight = picture.height;
  geometry.sourceFormat = picture.format;
  geometry.outputWidth = video.width;
  geometry.outputHeight = video.height;
  geometry.flip = video.flip;
  geometry.bars = ComputeLetterboxMargins(video.displayAspect, video.sourceAspect, sourceType,
                                          video.width, video.height);
  return geometry;
}

}  // namespace qm
