#include "mp4/video_level.h"

#include <cstddef>
#include <iterator>

namespace qm {
namespace {

struct LevelLimit {
  int64_t maxMacroblocks;  // per frame
  int32_t level;
  int64_t maxMacroblocksPerSecond = 0;  // H.264 only
};

constexpr int64_t kFirstFirmwareArea = 320 * 240;

// The largest frame of each level, in macroblocks, lowest level first.
constexpr LevelLimit kH264Levels[] = {{396, 13, 11880},   {792, 21, 19800},   {1620, 30, 40500},
                                      {3600, 31, 108000}, {5120, 32, 216000}, {8192, 40, 245760}};
constexpr LevelLimit kSimpleProfileLevels[] = {{396, 3}, {1200, 4}, {1620, 5}, {3600, 6}};

template <size_t N>
int32_t LowestLevel(const LevelLimit (&levels)[N], int64_t macroblocks) {
  for (const LevelLimit& l : levels) {
    if (macroblocks <= l.maxMacroblocks) return l.level;
  }
  return levels[N - 1].level;
}

}  // namespace

int32_t VideoLevelFor(VideoCodec codec, int32_t width, int32_t height) {
  const bool h264 = codec == VideoCodec::H264;
  const int64_t w = width > 0 ? width : 0;
  const int64_t h = height > 0 ? height : 0;
  // Typed sizes of the first firmware's area keep their level even in shapes whose
  // rounded-up macroblock count would pass 396: their movies stay as they always were.
  if (w * h <= kFirstFirmwareArea) return h264 ? 13 : 3;
  const int64_t macroblocks = ((w + 15) / 16) * ((h + 15) / 16);
  return h264 ? LowestLevel(kH264Levels, macroblocks)
              : LowestLevel(kSimpleProfileLevels, macroblocks);
}

int64_t H264MacroblocksPerSecond(int32_t level) {
  for (const LevelLimit& l : kH264Levels) {
    if (l.level == level) return l.maxMacroblocksPerSecond;
  }
  return kH264Levels[std::size(kH264Levels) - 1].maxMacroblocksPerSecond;
}

}  // namespace qm
