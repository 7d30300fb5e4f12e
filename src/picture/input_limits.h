// What the converter accepts from an input file. Sizes in a file's headers are untrusted:
// anything beyond these comes from a broken or hostile file and is refused before a
// buffer is made for it.
#pragma once

#include <cstdint>

namespace qm {

// Picture side, decoded and scaled alike.
inline constexpr int32_t kMaxPictureSide = 16384;
// One decoded or converted picture.
inline constexpr int64_t kMaxFrameBytes = int64_t{1} << 30;
// A stated frame rate above this is not a movie's.
inline constexpr int32_t kMaxFramesPerSecond = 1000;

inline constexpr int32_t kMaxInputChannels = 32;
inline constexpr int32_t kMinInputSampleRateHz = 1000;
inline constexpr int32_t kMaxInputSampleRateHz = 768000;

}  // namespace qm
