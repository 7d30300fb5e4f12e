/*
 * Turns a stream's speaker layout into mixing coefficients for the output's channel count.
 * SpeakerPositions gives one speaker bit per interleaved channel, falling back to
 * DefaultChannelMask when the stream's mask names the wrong number of speakers. BuildDownmixMatrix
 * passes those positions through StereoGains to get each input's left and right share, then scales
 * down any row that could clip. Mono input, and equal channel counts above two, skip the fold
 * entirely.
 */
#include "engine/downmix_matrix.h"

#include <bit>
#include <cmath>

namespace qm {

namespace {

// 1/sqrt(2), the -3 dB amplitude factor. A speaker split between both sides at this gain keeps its
// power.
constexpr double kMinus3dB = 0.70710678118654752;

// Speakers folded only into the left. Front left itself is tested before these masks and gets full
// gain.
constexpr uint32_t kLeftSide = SpeakerFrontLeft | SpeakerBackLeft | SpeakerFrontLeftOfCenter |
                               SpeakerSideLeft | SpeakerTopFrontLeft | SpeakerTopBackLeft;
constexpr uint32_t kRightSide = SpeakerFrontRight | SpeakerBackRight | SpeakerFrontRightOfCenter |
                                SpeakerSideRight | SpeakerTopFrontRight | SpeakerTopBackRight;

// Contribution of one input speaker to the left and right of a stereo fold.
void StereoGains(uint32_t position, double& left, double& right) {
  left = right = 0.0;
  // The low-frequency channel contributes nothing to either side.
  if (position == SpeakerLowFrequency) return;
  if (position == SpeakerFrontLeft || position == SpeakerFrontRight) {
    (position == SpeakerFrontLeft ? left : right) = 1.0;
  } else if (position & kLeftSide) {
    left = kMinus3dB;
  } else if (position & kRightSide) {
    right = kMinus3dB;
  } else {
    // Centre speakers, and positions nobody named, go to both sides equally.
    left = right = kMinus3dB;
  }
}

}  // namespace

// Counts outside 1..8 give 0, whose positions SpeakerPositions then leaves unknown.
uint32_t DefaultChannelMask(int channels) {
  switch (channels) {
    case 1:
      return SpeakerFrontCenter;
    case 2:
      return SpeakerFrontLeft | SpeakerFrontRight;
    case 3:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerFrontCenter;
    case 4:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerBackLeft | SpeakerBackRight;
    case 5:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerFrontCenter | SpeakerBackLeft |
             SpeakerBackRight;
    case 6:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerFrontCenter | SpeakerLowFrequency |
             SpeakerBackLeft | SpeakerBackRight;
    case 7:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerFrontCenter | SpeakerLowFrequency |
             SpeakerBackCenter | SpeakerSideLeft | SpeakerSideRight;
    case 8:
      return SpeakerFrontLeft | SpeakerFrontRight | SpeakerFrontCenter | SpeakerLowFrequency |
             SpeakerBackLeft | SpeakerBackRight | SpeakerSideLeft | SpeakerSideRight;
    default:
      return 0;
  }
}

std::vector<uint32_t> SpeakerPositions(uint32_t channelMask, int channels) {
  // For example, 6 channels with mask 0x3 (two bits) take the default 0x3F (FL, FR, FC, LFE, BL,
  // BR).
  if (std::popcount(channelMask) != channels) channelMask = DefaultChannelMask(channels);
  std::vector<uint32_t> positions;
  // The loop ends once every channel has a position, or once the bit has shifted out past bit 31.
  for (uint32_t bit = 1; bit != 0 && static_cast<int>(positions.size()) < channels; bit <<= 1) {
    if (channelMask & bit) positions.push_back(bit);
  }
  // Channels beyond what any mask names have no known position.
  while (static_cast<int>(positions.size()) < channels) positions.push_back(0);
  return positions;
}

std::vector<double> BuildDownmixMatrix(const std::vector<uint32_t>& inputPositions,
                                       int outChannels) {
  const int inputs = static_cast<int>(inputPositions.size());
  std::vector<double> matrix(static_cast<size_t>(outChannels) * inputs, 0.0);
  auto at = [&](int out, int in) -> double& {
    return matrix[static_cast<size_t>(out) * inputs + in];
  };

  // This returns before the row scaling, so outputs beyond two also get the mono channel at full
  // level.
  if (inputs == 1) {
    // One source channel feeds every output at full level.
    for (int out = 0; out < outChannels; ++out) at(out, 0) = 1.0;
    return matrix;
  }
  // An identity matrix that ignores positions. Stereo to stereo still goes through the fold below,
  // where FL and FR map to 1.0 each.
  if (inputs == outChannels && outChannels > 2) {
    for (int channel = 0; channel < inputs; ++channel) at(channel, channel) = 1.0;
    return matrix;
  }
  for (int in = 0; in < inputs; ++in) {
    double left = 0.0;
    double right = 0.0;
    StereoGains(inputPositions[in], left, right);
    // Mono output averages the two sides, so a front left input gets 0.5.
    if (outChannels == 1) {
      at(0, in) = (left + right) / 2.0;
    } else {
      at(0, in) = left;
      at(1, in) = right;
    }
  }
  // Only rows whose gains add up to more than 1 are scaled. For 5.1 to stereo, the left row is FL
  // 1 + FC 0.707 + BL 0.707 = 2.414, which becomes FL 0.414 and FC and BL 0.293 each. Outputs past
  // two stay zero.
  for (int out = 0; out < outChannels; ++out) {
    double sum = 0.0;
    for (int in = 0; in < inputs; ++in) sum += std::fabs(at(out, in));
    if (sum > 1.0) {
      for (int in = 0; in < inputs; ++in) at(out, in) /= sum;
    }
  }
  return matrix;
}

}  // namespace qm
