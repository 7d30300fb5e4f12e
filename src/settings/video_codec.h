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

// The H.264 profile of a full-screen (480 x 272) movie. Baseline plays on every PSP; Main
// (CABAC, B-frames, two reference frames) on firmware 3.30 and later. Smaller pictures are
// always Baseline. settings.ini stores 0 or 1.
enum class H264Profile : int32_t { Baseline = 0, Main = 1 };

constexpr H264Profile H264ProfileFromInt(int32_t value) {
  return value == 1 ? H264Profile::Main : H264Profile::Baseline;
}

constexpr int32_t ToInt(H264Profile profile) {
  return static_cast<int32_t>(profile);
}

}  // namespace qm
