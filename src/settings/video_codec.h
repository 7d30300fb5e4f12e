// The two video codecs a PSP movie can carry. settings.ini and the movie's own atoms store
// them as integers (0 = H.264, 1 = MPEG-4 Part 2); everything in between uses the enum.
#pragma once

#include <cstdint>

namespace qm {

enum class VideoCodec : int32_t { H264 = 0, Mpeg4 = 1 };

// The codec a stored integer stands for. settings.ini has known a 2 that plays as H.264;
// every other unknown value falls back to MPEG-4, the codec every PSP plays.
constexpr VideoCodec VideoCodecFromInt(int32_t value) {
  return value == 0 || value == 2 ? VideoCodec::H264 : VideoCodec::Mpeg4;
}

constexpr int32_t ToInt(VideoCodec codec) {
  return static_cast<int32_t>(codec);
}

}  // namespace qm
