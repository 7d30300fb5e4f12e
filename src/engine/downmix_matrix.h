// Mixing coefficients that fold a multichannel layout down (or a mono one up) to the
// output's channels.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

// Speaker position bits of a channel mask (FFmpeg's native channel bits).
enum SpeakerBit : uint32_t {
  SpeakerFrontLeft = 0x1,
  SpeakerFrontRight = 0x2,
  SpeakerFrontCenter = 0x4,
  SpeakerLowFrequency = 0x8,
  SpeakerBackLeft = 0x10,
  SpeakerBackRight = 0x20,
  SpeakerFrontLeftOfCenter = 0x40,
  SpeakerFrontRightOfCenter = 0x80,
  SpeakerBackCenter = 0x100,
  SpeakerSideLeft = 0x200,
  SpeakerSideRight = 0x400,
  SpeakerTopCenter = 0x800,
  SpeakerTopFrontLeft = 0x1000,
  SpeakerTopFrontCenter = 0x2000,
  SpeakerTopFrontRight = 0x4000,
  SpeakerTopBackLeft = 0x8000,
  SpeakerTopBackCenter = 0x10000,
  SpeakerTopBackRight = 0x20000,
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
