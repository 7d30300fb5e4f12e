// The thumbnail of the movie-writing pass: which picture, and when it is written.
#include "engine/conversion_worker.h"
#include "engine/letterbox.h"
#include "mp4/jpeg_file.h"

namespace qm::worker {

namespace {

// The thumbnail is a 4:3 picture: the movie's picture keeps its shape inside it, framed
// by bars as a 4:3 screen frames the movie.
constexpr int32_t kThumbnailScreen = 0;  // kAspectRatioTable's 4:3

}  // namespace

bool Worker::startThumbnail() {
  thumbnail_ = factory_->createThumbnailWriter();
  if (!thumbnail_) return fail("the thumbnail writer is not available");
  if (lookPicture_->length() < picture_.frameBytes) {
    return fail("the first picture of the input could not be converted");
  }
  const Margins bars = ComputeLetterboxMargins(kThumbnailScreen, video_.sourceAspectRatio,
                                               videoType_, kThumbnailWidth, kThumbnailHeight);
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
