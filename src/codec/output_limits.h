// What the movies this converter writes may hold: the PSP's limits and those of the
// encoders that make its streams.
#pragma once

#include <cstdint>

namespace qm {

// The PSP's player shows no more than this many pictures a second in either format.
inline constexpr double kPspMaxFramesPerSecond = 30.0;
// The sample rates the PSP plays, lowest first.
inline constexpr int32_t kPspSampleRates[] = {24000, 32000, 44100, 48000};
inline constexpr int32_t kPspMinSampleRateHz = kPspSampleRates[0];
// Mono or stereo.
inline constexpr int32_t kPspMaxChannels = 2;

// Largest picture side the video encoders take.
inline constexpr int32_t kMaxEncodedSide = 4096;
// What the sound encoder and the sound conversion in front of it take.
inline constexpr int32_t kMaxEncodedChannels = 8;
inline constexpr int32_t kMaxEncodedSampleRateHz = 96000;

}  // namespace qm
