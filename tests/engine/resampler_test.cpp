#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "encoder_test_support.h"
#include "engine/swr_audio_resampler.h"

namespace qm {
namespace {

constexpr double kToneHz = 1000;

WaveFormat waveFormat(uint16_t tag, int channels, int rateHz, int bits, uint32_t mask = 0,
                      bool isFloat = false) {
  WaveFormat format;
  format.formatTag = tag;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSec = static_cast<uint32_t>(rateHz);
  format.bitsPerSample = static_cast<uint16_t>(bits);
  format.blockAlign = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  format.avgBytesPerSec = format.blockAlign * format.samplesPerSec;
  if (tag == kWaveFormatExtensible) {
    format.validBitsPerSample = static_cast<uint16_t>(bits);
    format.channelMask = mask;
    format.subFormatIsFloat = isFloat;
  }
  return format;
}

// Source PCM in `format`: channel c carries amplitude[c] x a 1 kHz sine.
std::vector<uint8_t> makePcm(const WaveFormat& format, int frames,
                             const std::vector<double>& amplitude) {
  const int bytes = (format.bitsPerSample + 7) / 8;
  std::vector<uint8_t> pcm(static_cast<size_t>(frames) * format.channels * bytes);
  uint8_t* at = pcm.data();
  for (int i = 0; i < frames; ++i) {
    const double s = std::sin(2 * enctest::kPi * kToneHz * i / format.samplesPerSec);
    for (int c = 0; c < format.channels; ++c) {
      const double v = amplitude[c] * s;
      if (format.isFloat()) {
        const float f = static_cast<float>(v);
        std::memcpy(at, &f, 4);
      } else if (bytes == 1) {
        *at = static_cast<uint8_t>(std::lround(128 + v * 127));
      } else {
        const int64_t full = std::llround(v * ((int64_t{1} << (8 * bytes - 1)) - 1));
        for (int b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(full >> (8 * b));
      }
      at += bytes;
    }
  }
  return pcm;
}

std::vector<int16_t> convertAll(SwrAudioResampler& resampler, const std::vector<uint8_t>& in,
                                int chunkBytes, int capacity) {
  std::vector<int16_t> out;
  std::vector<uint8_t> buffer(capacity);
  auto take = [&](const uint8_t* data, int bytes) {
    const int produced = resampler.Convert(buffer.data(), capacity, data, bytes);
    EXPECT_LE(produced, capacity);
    const size_t old = out.size();
    out.resize(old + produced / 2);
    std::memcpy(out.data() + old, buffer.data(), produced - produced % 2);
    return produced;
  };
  for (size_t at = 0; at < in.size(); at += chunkBytes) {
    take(in.data() + at, static_cast<int>(std::min<size_t>(chunkBytes, in.size() - at)));
  }
  while (take(nullptr, 0) > 0) {
  }
  return out;
}

struct LayoutCase {
  const char* name;
  WaveFormat source;
  std::vector<double> inputAmplitude;  // per source channel
  int outChannels;
  int outRateHz;
  std::vector<double> outputAmplitude;  // expected per output channel
};

class ResamplerLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResamplerLayoutTest, DeliversTheToneAtTheOutputFormat) {
  const LayoutCase& c = GetParam();
  SwrAudioResampler resampler;
  ASSERT_EQ(resampler.Open(c.source, c.outChannels, c.outRateHz), 0) << resampler.lastError();
  const int inFrames = static_cast<int>(c.source.samplesPerSec);  // one second
  const std::vector<uint8_t> pcm = makePcm(c.source, inFrames, c.inputAmplitude);
  const std::vector<int16_t> out = convertAll(resampler, pcm, 8192, 2 * c.outRateHz * 2 * 2);

  const size_t outFrames = out.size() / c.outChannels;
  EXPECT_NEAR(static_cast<double>(outFrames), c.outRateHz, 64.0);
  for (int channel = 0; channel < c.outChannels; ++channel) {
    const std::vector<double> middle =
        enctest::channelOf(out, c.outChannels, channel, c.outRateHz / 4, c.outRateHz / 2);
    const double expected = c.outputAmplitude[channel];
    EXPECT_NEAR(enctest::toneAmplitude(middle, c.outRateHz, kToneHz), expected,
                0.01 + expected * 0.03)
        << "output channel " << channel;
    if (expected > 0) {
      // Nothing but the tone: the right pitch at the output rate.
      EXPECT_NEAR(enctest::rms(middle), expected / std::sqrt(2.0), 0.01 + expected * 0.03);
    }
  }
}

// A 5.1 mix folded to stereo: centre at -3 dB into both sides, surrounds into their side,
// low frequencies left out, each side scaled by 1 / (1 + 0.707 + 0.707) so that nothing
// clips.
constexpr double kFold51Centre = 0.70710678 / (1 + 2 * 0.70710678);
constexpr double kFold51Front = 1 / (1 + 2 * 0.70710678);
constexpr uint32_t kMask51 = 0x3F;   // FL FR FC LFE BL BR
constexpr uint32_t kMask71 = 0x63F;  // FL FR FC LFE BL BR SL SR

INSTANTIATE_TEST_SUITE_P(
    Layouts, ResamplerLayoutTest,
    ::testing::Values(
        LayoutCase{
            "Mono22050To24000", waveFormat(kWaveFormatPcm, 1, 22050, 16), {0.5}, 1, 24000, {0.5}},
        LayoutCase{"Surround51CentreOnlyToStereo",
                   waveFormat(kWaveFormatExtensible, 6, 48000, 16, kMask51),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"PlainSixChannelsCentreOnlyToStereo",
                   waveFormat(kWaveFormatPcm, 6, 48000, 16),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"Surround51ToMono",
                   waveFormat(kWaveFormatExtensible, 6, 44100, 16, kMask51),
                   {0.6, 0, 0, 0, 0, 0},
                   1,
                   44100,
                   {0.6 * kFold51Front / 2}},
        LayoutCase{"Surround51LowFrequencyLeftOut",
                   waveFormat(kWaveFormatExtensible, 6, 48000, 16, kMask51),
                   {0, 0, 0, 0.9, 0, 0},
                   2,
                   48000,
                   {0, 0}},
        LayoutCase{"Surround71SideLeftStaysLeft",
                   waveFormat(kWaveFormatExtensible, 8, 48000, 16, kMask71),
                   {0, 0, 0, 0, 0, 0, 0.9, 0},
                   2,
                   48000,
                   {0.9 * 0.70710678 / (1 + 3 * 0.70710678), 0}},
        LayoutCase{"Extensible24BitStereo",
                   waveFormat(kWaveFormatExtensible, 2, 48000, 24, 0x3),
                   {0.5, 0},
                   2,
                   48000,
                   {0.5, 0}},
        LayoutCase{"Extensible24BitMonoToStereo",
                   waveFormat(kWaveFormatExtensible, 1, 48000, 24, 0x4),
                   {0.5},
                   2,
                   24000,
                   {0.5, 0.5}},
        LayoutCase{"Plain24BitStereo",
                   waveFormat(kWaveFormatPcm, 2, 32000, 24),
                   {0, 0.7},
                   2,
                   32000,
                   {0, 0.7}},
        LayoutCase{"Int32Stereo",
                   waveFormat(kWaveFormatPcm, 2, 48000, 32),
                   {0.4, 0.2},
                   2,
                   44100,
                   {0.4, 0.2}},
        LayoutCase{"FloatStereo44100To48000",
                   waveFormat(kWaveFormatIeeeFloat, 2, 44100, 32),
                   {0.5, 0.25},
                   2,
                   48000,
                   {0.5, 0.25}},
        LayoutCase{"ExtensibleFloatSurroundToStereo",
                   waveFormat(kWaveFormatExtensible, 6, 48000, 32, kMask51, true),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{
            "Unsigned8BitMono", waveFormat(kWaveFormatPcm, 1, 11025, 8), {0.5}, 1, 24000, {0.5}},
        LayoutCase{"Unsigned8BitSurround",
                   waveFormat(kWaveFormatExtensible, 6, 24000, 8, kMask51),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   24000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{
            "StereoToMono", waveFormat(kWaveFormatPcm, 2, 48000, 16), {0.8, 0}, 1, 48000, {0.4}},
        LayoutCase{
            "MonoToStereo", waveFormat(kWaveFormatPcm, 1, 24000, 16), {0.5}, 2, 24000, {0.5, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// All six channels at full scale, in phase: the fold must stay inside 16 bits.
TEST(SwrAudioResamplerTest, FullScaleSurroundDoesNotClip) {
  const WaveFormat source = waveFormat(kWaveFormatExtensible, 6, 48000, 16, kMask51);
  SwrAudioResampler resampler;
  ASSERT_EQ(resampler.Open(source, 2, 48000), 0);
  const std::vector<uint8_t> pcm = makePcm(source, 48000, std::vector<double>(6, 0.99));
  const std::vector<int16_t> out = convertAll(resampler, pcm, 8192, 1 << 20);
  int clipped = 0;
  for (int16_t v : out) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> middle = enctest::channelOf(out, 2, channel, 12000, 24000);
    EXPECT_NEAR(enctest::toneAmplitude(middle, 48000, kToneHz), 0.99, 0.02);
    EXPECT_LT(enctest::toneAmplitude(middle, 48000, 3 * kToneHz), 0.001) << "distorted";
  }
}

// Small output buffers and input cut at odd places change nothing but the pace: every
// call stays within its capacity and the whole stream comes out the same.
TEST(SwrAudioResamplerTest, KeepsWithinCapacityAndCarriesTheRest) {
  const WaveFormat source = waveFormat(kWaveFormatExtensible, 2, 44100, 24, 0x3);
  const std::vector<uint8_t> pcm = makePcm(source, 44100, {0.5, -0.5});

  SwrAudioResampler oneGo;
  ASSERT_EQ(oneGo.Open(source, 2, 48000), 0);
  const std::vector<int16_t> reference =
      convertAll(oneGo, pcm, static_cast<int>(pcm.size()), 1 << 20);

  SwrAudioResampler piecemeal;
  ASSERT_EQ(piecemeal.Open(source, 2, 48000), 0);
  constexpr int kCapacity = 1001;
  std::vector<uint8_t> buffer(kCapacity + 64, 0xA5);
  std::vector<int16_t> out;
  bool canaryIntact = true;
  auto take = [&](const uint8_t* data, int bytes) {
    const int produced = piecemeal.Convert(buffer.data(), kCapacity, data, bytes);
    EXPECT_LE(produced, kCapacity);
    EXPECT_EQ(produced % 4, 0);
    for (int i = kCapacity; i < kCapacity + 64; ++i) canaryIntact &= buffer[i] == 0xA5;
    const size_t old = out.size();
    out.resize(old + produced / 2);
    std::memcpy(out.data() + old, buffer.data(), produced);
    return produced;
  };
  for (size_t at = 0; at < pcm.size(); at += 4099) {  // splits sample frames
    take(pcm.data() + at, static_cast<int>(std::min<size_t>(4099, pcm.size() - at)));
  }
  while (take(nullptr, 0) > 0) {
  }
  EXPECT_TRUE(canaryIntact) << "wrote past the capacity";
  EXPECT_EQ(out, reference);
}

TEST(SwrAudioResamplerTest, RefusesFormatsItCannotRead) {
  SwrAudioResampler resampler;
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatPcm, 0, 48000, 16), 2, 48000), 0);
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatPcm, 9, 48000, 16), 2, 48000), 0);
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatPcm, 2, 0, 16), 2, 48000), 0);
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatPcm, 2, 48000, 16), 0, 48000), 0);
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatIeeeFloat, 2, 48000, 16), 2, 48000), 0);
  EXPECT_NE(resampler.Open(waveFormat(kWaveFormatPcm, 2, 48000, 40), 2, 48000), 0);
  WaveFormat inconsistent = waveFormat(kWaveFormatPcm, 2, 48000, 16);
  inconsistent.blockAlign = 6;
  EXPECT_NE(resampler.Open(inconsistent, 2, 48000), 0);
  EXPECT_FALSE(resampler.lastError().empty());
  // Not open: nothing comes out, nothing is written.
  uint8_t out[16] = {};
  const uint8_t in[16] = {1, 2, 3};
  EXPECT_EQ(resampler.Convert(out, sizeof out, in, sizeof in), 0);
}

}  // namespace
}  // namespace qm
