// Makes the 160 x 120 JPEG (.THM) that the PSP shows for a movie.
#pragma once

#include <cstdint>
#include <string>

#include "picture/media_types.h"

namespace qm {

class ThumbnailWriter {
 public:
  virtual ~ThumbnailWriter() = default;
  // `frame` is one raw frame as the source delivered it, described by `type`. The
  // thumbnail goes beside `moviePath` with the extension ".THM". Failures leave no
  // thumbnail (and no partial file) and never affect the job.
  virtual void write(const std::string& moviePath, const VideoMediaType& type,
                     const uint8_t* frame) = 0;
};

}  // namespace qm
