// Mixing coefficients that fold a multichannel layout down (or a mono one up) to the
// output's channels.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

// Speaker position bits of a channel mask (FFmpeg's native channel bits).
enum SpeakerBit : uint32_t {
  kSpeakerFrontLeft = 0x1,
  kSpeakerFrontRight = 0x2,
  kSpeakerFrontCenter = 0x4,
  kSpeakerLowFrequency = 0x8,
  kSpeakerBackLeft = 0x10,
  kSpeakerBackRight = 0x20,
  kSpeakerFrontLeftOfCenter = 0x40,
  kSpeakerFrontRightOfCenter = 0x80,
  kSpeakerBackCenter = 0x100,
  kSpeakerSideLeft = 0x200,
  kSpeakerSideRight = 0x400,
  kSpeakerTopCenter = 0x800,
  kSpeakerTopFrontLeft = 0x1000,
  kSpeakerTopFrontCenter = 0x2000,
  kSpeakerTopFrontRight = 0x4000,
  kSpeakerTopBackLeft = 0x8000,
  kSpeakerTopBackCenter = 0x10000,
  kSpeakerTopBackRight = 0x20000,
};

// The speakers of `channels` channels whose stream names none.
uint32_t DefaultChannelMask(int channels);

// The speaker position of each interleaved channel: the mask's bits in ascending order,
// or, when the mask does not name exactly `channels` positions, the default mask's.
std::vector<uint32_t> SpeakerPositions(uint32_t channelMask, int channels);

// Row-major outChannels x inputs coefficients, output = sum(coefficient * input).
// Stereo output: left-side speakers to the left, right-side to the right, centre speakers
// to both at -3 dB, the low-frequency channel left out. Mono output: the average of the
// stereo fold. Each row is scaled so that its coefficients add up to at most 1, so that
// no input can make the mix clip. An equal channel count above two passes through; other
// outputs beyond two stay silent.
std::vector<double> BuildDownmixMatrix(const std::vector<uint32_t>& inputPositions,
                                       int outChannels);

}  // namespace qm
