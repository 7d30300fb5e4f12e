// What each quality level of the H.264 encoder spends, and the limits every level keeps:
// the PSP's, and those of the stream's profile and level.
#pragma once

#include <cstdint>

#include "settings/video_codec.h"

namespace qm {

inline constexpr int32_t kQualityLevels = 7;  // "None" .. "Ultra High"

// The search and decisions of one level, in the library's own terms (subme, me, merange,
// trellis...). Levels up to the default trade picture for speed; the default is the stream
// this converter has always made; the top level adds what the profile allows.
struct X264Effort {
  int subpelRefine = 4;
  int motionSearch = 1;  // X264_ME_DIA, _HEX, _UMH
  int motionRange = 16;
  int referenceFrames = 1;        // before the stream's limits
  int trellis = 0;                // 0 off, 1 on the final decision, 2 in every decision
  bool subPartitions = true;      // 16x8, 8x16 and 8x8 blocks in P-frames
  bool smallPartitions = false;   // and 8x4, 4x8, 4x4
  bool mixedReferences = false;   // a reference per 8x8 block
  bool adaptiveQuantizer = true;  // more bits for flat areas
  int lookaheadFrames = 0;        // frames decided ahead; 0 holds nothing back
  bool macroblockTree = false;    // needs the lookahead, or the first pass's record
  int bFrameDecision = 1;         // Main profile: X264_B_ADAPT_FAST or _TRELLIS
};

// `quality` outside 0..6 is taken as the nearest level.
const X264Effort& X264EffortFor(int32_t quality);

// The stream's bounds at a picture size: the level (13 = 1.3 up to 320 x 240 pixels' worth,
// 21 = 2.1 at the full screen), the reference frames the level's picture buffer holds and
// the PSP decodes (two), the B-frames of Main profile, and the level's rate ceiling as the
// video buffer verifier's maximum rate and buffer.
struct H264StreamLimits {
  int32_t level = 13;
  int32_t maxReferenceFrames = 1;
  int32_t maxBFrames = 0;
  int32_t maxBitrateKbps = 768;
  int32_t bufferKbit = 2000;
};

// The PSP's decoder keeps at most two reference frames, whatever the level allows.
inline constexpr int32_t kPspMaxReferenceFrames = 2;
inline constexpr int32_t kPspMaxBFrames = 2;

// Main profile applies to the full screen only; `profile` is ignored at other sizes.
H264Profile EffectiveH264Profile(H264Profile profile, int32_t width, int32_t height);

H264StreamLimits H264LimitsFor(int32_t width, int32_t height, H264Profile profile);

}  // namespace qm
