#include "codec/x264_ladder.h"

#include <algorithm>

extern "C" {
#include <x264.h>
}

#include "mp4/video_level.h"
#include "settings/setting_rules.h"

namespace qm {

namespace {

// Measured on 25-second clips at 368 x 208 and 480 x 272 (bench/quality_ladder.sh): each
// level below the default is faster than the one above it; the default is the search this
// converter has always made, every picture out as soon as it is in; the top level looks
// ahead for the macroblock tree and searches hardest within two reference frames.
constexpr X264Effort kLadder[kQualityLevels] = {
    // "None": whole-pixel motion, no partitions, no adaptive quantizer.
    {.subpelRefine = 0,
     .motionSearch = X264_ME_DIA,
     .subPartitions = false,
     .adaptiveQuantizer = false},
    // "Very Low"
    {.subpelRefine = 1, .motionSearch = X264_ME_DIA, .subPartitions = false},
    // "Low"
    {.subpelRefine = 2, .motionSearch = X264_ME_DIA},
    // "Medium"
    {.subpelRefine = 3, .motionSearch = X264_ME_DIA},
    // "High"
    {.subpelRefine = 3, .motionSearch = X264_ME_HEX},
    // "Very High", the default.
    {.subpelRefine = 4, .motionSearch = X264_ME_HEX},
    // "Ultra High"
    {.subpelRefine = 9,
     .motionSearch = X264_ME_UMH,
     .referenceFrames = 2,
     .trellis = 2,
     .mixedReferences = true,
     .lookaheadFrames = 40,
     .macroblockTree = true,
     .bFrameDecision = X264_B_ADAPT_TRELLIS},
};

const x264_level_t* LevelRecord(int32_t levelIdc) {
  for (const x264_level_t* l = x264_levels; l->level_idc != 0; ++l) {
    if (l->level_idc == levelIdc) return l;
  }
  return nullptr;
}

}  // namespace

const X264Effort& X264EffortFor(int32_t quality) {
  return kLadder[std::clamp(quality, 0, kQualityLevels - 1)];
}

H264Profile EffectiveH264Profile(H264Profile profile, int32_t width, int32_t height) {
  const bool fullScreen = width == kFullScreenWidth && height == kFullScreenHeight;
  return fullScreen ? profile : H264Profile::Baseline;
}

H264StreamLimits H264LimitsFor(int32_t width, int32_t height, H264Profile profile) {
  H264StreamLimits limits;
  limits.level = VideoLevelFor(VideoCodec::H264, width, height);
  const x264_level_t* level = LevelRecord(limits.level);
  const int64_t macroblocks = (int64_t{width} + 15) / 16 * ((int64_t{height} + 15) / 16);
  if (level != nullptr && macroblocks > 0) {
    const int64_t frames = level->dpb / macroblocks;
    limits.maxReferenceFrames =
        static_cast<int32_t>(std::clamp<int64_t>(frames, 1, kPspMaxReferenceFrames));
    limits.maxBitrateKbps = level->bitrate;
    limits.bufferKbit = level->cpb;
  }
  if (EffectiveH264Profile(profile, width, height) == H264Profile::Main) {
    limits.maxBFrames = kPspMaxBFrames;
  }
  return limits;
}

}  // namespace qm
