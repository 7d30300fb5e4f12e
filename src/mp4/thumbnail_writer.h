// Makes the 160 x 120 JPEG (.THM) that the PSP shows for a movie, from one of its pictures.
#pragma once

#include <cstdint>
#include <string>

#include "picture/frame_converter.h"
#include "picture/media_types.h"

namespace qm {

class ThumbnailWriter {
 public:
  virtual ~ThumbnailWriter() = default;

  // Sets up for raw frames as the source delivers them, described by `type`, the picture
  // framed by `bars` (in thumbnail pixels) as the movie frames it. Every buffer is made
  // here. False when such frames cannot be scaled: no thumbnail is made then.
  virtual bool prepare(const VideoMediaType& type, const Margins& bars) = 0;

  // Scales one raw frame into the candidate picture and returns how much it shows: the
  // spread (standard deviation) of its light, 0..128, 0 for a picture of one colour; -1
  // when it could not be scaled. Allocates nothing.
  virtual double take(const uint8_t* frame) = 0;

  // The candidate taken last becomes the picture to write. Allocates nothing.
  virtual void keep() = 0;

  // Writes the kept picture beside `moviePath` with the extension ".THM", replacing any
  // file there. False when nothing was kept or the file could not be written; a failure
  // leaves no thumbnail (and no partial file) and never affects the job.
  virtual bool write(const std::string& moviePath) = 0;
};

}  // namespace qm
