// The decoder level a movie's video is made for: the encoders signal it in the stream and
// the profile atom announces it, so both ask here.
#pragma once

#include <cstdint>

#include "settings/video_codec.h"

namespace qm {

// H.264: the level_idc (13 = level 1.3,
// 21 = level 2.1). MPEG-4: the Simple Profile's profile_and_level_indication (3 = level 3,
// 4 = level 4a). Pictures of the first firmware's size (at most 320 x 240 pixels' worth)
// keep H.264 level 1.3 and Simple Profile level 3; larger ones get the lowest level
// whose frame size admits their macroblocks (480 x 272: 510 macroblocks).
int32_t VideoLevelFor(VideoCodec codec, int32_t width, int32_t height);

// Macroblocks a second that an H.264 level of VideoLevelFor admits (11880 at level 1.3).
int64_t H264MacroblocksPerSecond(int32_t level);

}  // namespace qm
