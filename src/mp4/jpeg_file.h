// Baseline JPEG files of the thumbnail size.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

constexpr int kThumbnailWidth = 160;
constexpr int kThumbnailHeight = 120;
constexpr int kThumbnailRgbBytes = kThumbnailWidth * kThumbnailHeight * 3;

// Compresses a 160 x 120 picture (red, green, blue per pixel, top row first, 480 bytes
// per row) at quality 100 into `path`, replacing any file there. 0 on success; -1 when
// the file cannot be created or the compression fails (a full disk, say), in which case
// the partial file is removed.
int WriteJpeg(const std::string& path, const uint8_t* rgb);

}  // namespace qm
