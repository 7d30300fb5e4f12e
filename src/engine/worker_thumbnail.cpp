// The thumbnail of the movie-writing pass: which picture, and when it is written.
#include "engine/conversion_worker.h"
#include "engine/letterbox.h"
#include "mp4/jpeg_file.h"

namespace qm::worker {

namespace {

// The thumbnail is a 4:3 picture: the movie's picture keeps its shape inside it, framed
// by bars as a 4:3 screen frames the movie.
constexpr AspectChoice kThumbnailScreen = AspectChoice::Ratio4x3;

}  // namespace

bool Worker::startThumbnail() {
  thumbnail_ = factory_->createThumbnailWriter();
  if (!thumbnail_) {
    return fail(FailureCode::Internal, "the thumbnail writer is not available",
                "the component factory made no thumbnail writer");
  }
  if (lookPicture_->length() < picture_.frameBytes) {
    return fail(
        FailureCode::InputUnsupported, "the first picture of the file could not be converted",
        "first picture of " + std::to_string(lookPicture_->length()) + " bytes, a frame of " +
            DescribeVideoType(videoType_) + " has " + std::to_string(picture_.frameBytes));
  }
  const Margins bars = ComputeLetterboxMargins(kThumbnailScreen, video_.sourceAspect, videoType_,
                                               kThumbnailWidth, kThumbnailHeight);
  if (!thumbnail_->prepare(videoType_, bars)) {
    // Pictures the thumbnail cannot scale still make a movie, without a thumbnail.
    thumbnail_.reset();
    return true;
  }
  thumbnailChoice_.emplace(sourceDurationHns_);
  lookForThumbnail();
  return true;
}

void Worker::lookForThumbnail() {
  if (!thumbnailChoice_ || !thumbnailChoice_->wants(lastVideoTimeHns_)) return;
  if (!lookPicture_ || lookPicture_->length() < picture_.frameBytes) return;
  const double spread = thumbnail_->take(lookPicture_->data());
  if (thumbnailChoice_->consider(lastVideoTimeHns_, spread)) thumbnail_->keep();
}

void Worker::writeThumbnail() {
  if (thumbnail_) {
    thumbnailWritten_ = true;  // before: a write that fails half-way leaves a file
    thumbnail_->write(job_.outputPath);
  }
  thumbnail_.reset();
  thumbnailChoice_.reset();
}

}  // namespace qm::worker
