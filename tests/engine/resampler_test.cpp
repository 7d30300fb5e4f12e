/*
 * Drives SwrAudioResampler with a synthetic 1 kHz sine written in many sample formats, channel
 * counts, layouts and rates, and reads everything it produces as 16-bit samples. MakePcm builds
 * the source buffer, BlockOf wraps it as a PcmBlock, and ConvertAll feeds it in chunks and then
 * keeps sending empty blocks until nothing more comes out, so samples the resampler holds back are
 * drained too. The checks measure each output channel's tone amplitude and RMS after downmix and
 * rate change. Further tests cover clipping in a full-scale surround fold, equality of piecemeal
 * and one-go conversion, and the formats open refuses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/swr_audio_resampler.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

// The tone's pitch; ToneAmplitude is also read at three times this frequency to catch distortion.
constexpr double kToneHz = 1000;

// A mask of 0 gives the source no speaker layout, and interleaved is the default.
AudioFormat MakeAudioFormat(SampleFormat sampleFormat, int channels, int rateHz, uint64_t mask = 0,
                            bool planar = false) {
  AudioFormat format;
  format.sampleFormat = sampleFormat;
  format.planar = planar;
  format.channels = channels;
  format.sampleRateHz = rateHz;
  format.channelMask = mask;
  return format;
}

// Source PCM in `format`: channel c carries amplitude[c] x a 1 kHz sine.
std::vector<uint8_t> MakePcm(const AudioFormat& format, int frames,
                             const std::vector<double>& amplitude) {
  const int bytes = format.bytesPerSample();
  // One buffer of frames × frameBytes, for planar and interleaved layouts alike; only the index
  // order differs.
  std::vector<uint8_t> pcm(static_cast<size_t>(frames) * format.frameBytes());
  for (int i = 0; i < frames; ++i) {
    // The phase comes from the sample index and the source rate: at 48000 Hz one cycle spans 48
    // samples.
    const double s = std::sin(2 * enctest::kPi * kToneHz * i / format.sampleRateHz);
    for (int c = 0; c < format.channels; ++c) {
      const double v = amplitude[c] * s;
      // Planar puts channel c's plane at c × frames; interleaved keeps a frame's samples together.
      // Stereo interleaved frame 3, channel 1 is sample 7.
      const int64_t index =
          format.planar ? int64_t{c} * frames + i : int64_t{i} * format.channels + c;
      uint8_t* at = pcm.data() + index * bytes;
      if (format.sampleFormat == SampleFormat::Float) {
        const float f = static_cast<float>(v);
        std::memcpy(at, &f, 4);
      } else if (format.sampleFormat == SampleFormat::Double) {
        std::memcpy(at, &v, 8);
      } else if (bytes == 1) {
        *at = static_cast<uint8_t>(std::lround(128 + v * 127));
      } else {
        // Signed integers scale to the largest positive value (32767 for two bytes) and are stored
        // low byte first, one shifted byte at a time.
        const int64_t full = std::llround(v * ((int64_t{1} << (8 * bytes - 1)) - 1));
        for (int b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(full >> (8 * b));
      }
    }
  }
  return pcm;
}

PcmBlock BlockOf(const AudioFormat& format, const std::vector<uint8_t>& pcm) {
  const int64_t frames = static_cast<int64_t>(pcm.size()) / format.frameBytes();
  // The third value is frames × one sample's size, which in MakePcm's planar layout is the
  // distance from one channel's plane to the next.
  return {pcm.data(), frames, frames * format.bytesPerSample()};
}

// Feeds `in` in slices of chunkFrames, then sends zero-frame blocks until a call yields nothing,
// collecting every byte produced as int16 samples.
std::vector<int16_t> ConvertAll(SwrAudioResampler& resampler, const AudioFormat& format,
                                const std::vector<uint8_t>& in, int chunkFrames, int capacity) {
  std::vector<int16_t> out;
  std::vector<uint8_t> buffer(capacity);
  auto take = [&](const PcmBlock& block) {
    // The return is a count of bytes written into the buffer, never more than `capacity`.
    const int produced = resampler.convert(buffer.data(), capacity, block);
    EXPECT_LE(produced, capacity);
    const size_t old = out.size();
    out.resize(old + produced / 2);
    // A trailing odd byte is dropped, so only whole 16-bit samples are copied.
    std::memcpy(out.data() + old, buffer.data(), produced - produced % 2);
    return produced;
  };
  const PcmBlock whole = BlockOf(format, in);
  for (int64_t at = 0; at < whole.frames; at += chunkFrames) {
    take(SliceOf(format, whole, at, std::min<int64_t>(chunkFrames, whole.frames - at)));
  }
  // Zero frames asks for what is still held inside; the loop ends on the first call that yields
  // nothing.
  while (take({whole.data, 0, 0}) > 0) {
  }
  return out;
}

struct LayoutCase {
  const char* name;
  AudioFormat source;
  std::vector<double> inputAmplitude;  // per source channel
  int outChannels;
  int outRateHz;
  std::vector<double> outputAmplitude;  // expected per output channel
};

class ResamplerLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResamplerLayoutTest, DeliversTheToneAtTheOutputFormat) {
  const LayoutCase& c = GetParam();
  SwrAudioResampler resampler;
  ASSERT_TRUE(resampler.open(c.source, c.outChannels, c.outRateHz)) << resampler.lastError();
  // One second of input, so about outRateHz frames should come out whatever the rate change.
  const int inFrames = c.source.sampleRateHz;  // one second
  const std::vector<uint8_t> pcm = MakePcm(c.source, inFrames, c.inputAmplitude);
  const std::vector<int16_t> out =
      ConvertAll(resampler, c.source, pcm, 1024, 2 * c.outRateHz * 2 * 2);

  const size_t outFrames = out.size() / c.outChannels;
  // A 64-frame margin allows for samples lost or held back at the edges of the conversion.
  EXPECT_NEAR(static_cast<double>(outFrames), c.outRateHz, 64.0);
  for (int channel = 0; channel < c.outChannels; ++channel) {
    // A stretch starting a quarter second in, away from the start and the flushed tail.
    const std::vector<double> middle =
        enctest::ChannelOf(out, c.outChannels, channel, c.outRateHz / 4, c.outRateHz / 2);
    const double expected = c.outputAmplitude[channel];
    // Tolerance is 0.01 plus 3 % of the expected amplitude, so silent channels must stay below
    // 0.01.
    EXPECT_NEAR(enctest::ToneAmplitude(middle, c.outRateHz, kToneHz), expected,
                0.01 + expected * 0.03)
        << "output channel " << channel;
    if (expected > 0) {
      // Nothing but the tone: the right pitch at the output rate.
      EXPECT_NEAR(enctest::Rms(middle), expected / std::sqrt(2.0), 0.01 + expected * 0.03);
    }
  }
}

// A 5.1 mix folded to stereo: centre at -3 dB into both sides, surrounds into their side,
// low frequencies left out, each side scaled by 1 / (1 + 0.707 + 0.707) so that nothing
// clips.
constexpr double kFold51Centre = 0.70710678 / (1 + 2 * 0.70710678);
// About 0.414; the centre factor above is about 0.293, so a 0.9 centre gives about 0.264 on each
// side.
constexpr double kFold51Front = 1 / (1 + 2 * 0.70710678);
// Bits 0 to 5 for the six 5.1 speakers; the 7.1 mask adds bits 9 and 10.
constexpr uint32_t kMask51 = 0x3F;   // FL FR FC LFE BL BR
constexpr uint32_t kMask71 = 0x63F;  // FL FR FC LFE BL BR SL SR

constexpr auto kS16 = SampleFormat::S16;
constexpr bool kPlanar = true;

// The mono case expects half the stereo fold (0.6 × 0.414 / 2 ≈ 0.124), and the 7.1 case divides
// by 1 + 3 × 0.707 because the side pair adds a third term; each case's name becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ResamplerLayoutTest,
    ::testing::Values(
        LayoutCase{"Mono22050To24000", MakeAudioFormat(kS16, 1, 22050), {0.5}, 1, 24000, {0.5}},
        LayoutCase{"Surround51CentreOnlyToStereo",
                   MakeAudioFormat(kS16, 6, 48000, kMask51),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"SixChannelsWithoutSpeakersCentreOnlyToStereo",
                   MakeAudioFormat(kS16, 6, 48000),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"Surround51ToMono",
                   MakeAudioFormat(kS16, 6, 44100, kMask51),
                   {0.6, 0, 0, 0, 0, 0},
                   1,
                   44100,
                   {0.6 * kFold51Front / 2}},
        LayoutCase{"Surround51LowFrequencyLeftOut",
                   MakeAudioFormat(kS16, 6, 48000, kMask51),
                   {0, 0, 0, 0.9, 0, 0},
                   2,
                   48000,
                   {0, 0}},
        LayoutCase{"Surround71SideLeftStaysLeft",
                   MakeAudioFormat(kS16, 8, 48000, kMask71),
                   {0, 0, 0, 0, 0, 0, 0.9, 0},
                   2,
                   48000,
                   {0.9 * 0.70710678 / (1 + 3 * 0.70710678), 0}},
        // What AC-3, AAC and MP3 decoders give: planar float.
        LayoutCase{"PlanarFloatSurroundToStereo",
                   MakeAudioFormat(SampleFormat::Float, 6, 48000, kMask51, kPlanar),
                   {0, 0.8, 0, 0, 0, 0},
                   2,
                   48000,
                   {0, 0.8 * kFold51Front}},
        LayoutCase{"PlanarFloatStereo44100To48000",
                   MakeAudioFormat(SampleFormat::Float, 2, 44100, 0x3, kPlanar),
                   {0.5, 0.25},
                   2,
                   48000,
                   {0.5, 0.25}},
        LayoutCase{"Planar16BitMonoToStereo",
                   MakeAudioFormat(kS16, 1, 48000, 0x4, kPlanar),
                   {0.5},
                   2,
                   24000,
                   {0.5, 0.5}},
        LayoutCase{"Planar32BitStereo",
                   MakeAudioFormat(SampleFormat::S32, 2, 32000, 0x3, kPlanar),
                   {0, 0.7},
                   2,
                   32000,
                   {0, 0.7}},
        LayoutCase{"Int32Stereo",
                   MakeAudioFormat(SampleFormat::S32, 2, 48000),
                   {0.4, 0.2},
                   2,
                   44100,
                   {0.4, 0.2}},
        LayoutCase{"FloatStereo44100To48000",
                   MakeAudioFormat(SampleFormat::Float, 2, 44100),
                   {0.5, 0.25},
                   2,
                   48000,
                   {0.5, 0.25}},
        LayoutCase{"DoubleSurroundToStereo",
                   MakeAudioFormat(SampleFormat::Double, 6, 48000, kMask51),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   48000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"Unsigned8BitMono",
                   MakeAudioFormat(SampleFormat::U8, 1, 11025),
                   {0.5},
                   1,
                   24000,
                   {0.5}},
        LayoutCase{"Unsigned8BitSurround",
                   MakeAudioFormat(SampleFormat::U8, 6, 24000, kMask51),
                   {0, 0, 0.9, 0, 0, 0},
                   2,
                   24000,
                   {0.9 * kFold51Centre, 0.9 * kFold51Centre}},
        LayoutCase{"StereoToMono", MakeAudioFormat(kS16, 2, 48000), {0.8, 0}, 1, 48000, {0.4}},
        LayoutCase{"MonoToStereo", MakeAudioFormat(kS16, 1, 24000), {0.5}, 2, 24000, {0.5, 0.5}}),
    [](const auto& info) { return std::string(info.param.name); });

// All six channels at full scale, in phase: the fold must stay inside 16 bits.
TEST(SwrAudioResamplerTest, FullScaleSurroundDoesNotClip) {
  const AudioFormat source = MakeAudioFormat(SampleFormat::Float, 6, 48000, kMask51, kPlanar);
  SwrAudioResampler resampler;
  ASSERT_TRUE(resampler.open(source, 2, 48000));
  const std::vector<uint8_t> pcm = MakePcm(source, 48000, std::vector<double>(6, 0.99));
  // The whole second goes in one block, with a 1 MiB buffer.
  const std::vector<int16_t> out = ConvertAll(resampler, source, pcm, 48000, 1 << 20);
  int clipped = 0;
  // Counts samples at either 16-bit extreme, where a clipped fold would pin them.
  for (int16_t v : out) clipped += v == 32767 || v == -32768;
  EXPECT_EQ(clipped, 0);
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> middle = enctest::ChannelOf(out, 2, channel, 12000, 24000);
    // Front 0.414 plus centre 0.293 plus surround 0.293 makes 1.0 per side, so 0.99 on every input
    // comes out as 0.99 with the low-frequency channel left out.
    EXPECT_NEAR(enctest::ToneAmplitude(middle, 48000, kToneHz), 0.99, 0.02);
    // Energy at the third harmonic would mean a clipped or bent waveform.
    EXPECT_LT(enctest::ToneAmplitude(middle, 48000, 3 * kToneHz), 0.001) << "distorted";
  }
}

// Small output buffers and blocks cut at odd places change nothing but the pace: every
// call stays within its capacity and the whole stream comes out the same.
TEST(SwrAudioResamplerTest, KeepsWithinCapacityAndCarriesTheRest) {
  const AudioFormat source = MakeAudioFormat(SampleFormat::Float, 2, 44100, 0x3, kPlanar);
  const std::vector<uint8_t> pcm = MakePcm(source, 44100, {0.5, -0.5});

  SwrAudioResampler oneGo;
  ASSERT_TRUE(oneGo.open(source, 2, 48000));
  // The reference: the whole second in one block with room to spare.
  const std::vector<int16_t> reference = ConvertAll(oneGo, source, pcm, 44100, 1 << 20);

  SwrAudioResampler piecemeal;
  ASSERT_TRUE(piecemeal.open(source, 2, 48000));
  // 1001 bytes is not a whole number of 4-byte stereo frames, so at most 1000 bytes (250 frames)
  // fit each call.
  constexpr int kCapacity = 1001;
  // 64 bytes of 0xA5 beyond the capacity reveal any write past it.
  std::vector<uint8_t> buffer(kCapacity + 64, 0xA5);
  std::vector<int16_t> out;
  bool canaryIntact = true;
  auto take = [&](const PcmBlock& block) {
    const int produced = piecemeal.convert(buffer.data(), kCapacity, block);
    EXPECT_LE(produced, kCapacity);
    // Output comes in whole stereo frames only.
    EXPECT_EQ(produced % 4, 0);
    for (int i = kCapacity; i < kCapacity + 64; ++i) canaryIntact &= buffer[i] == 0xA5;
    const size_t old = out.size();
    out.resize(old + produced / 2);
    std::memcpy(out.data() + old, buffer.data(), produced);
    return produced;
  };
  const PcmBlock whole = BlockOf(source, pcm);
  // Slices of 1023 frames, so block edges fall at odd places in the stream.
  for (int64_t at = 0; at < whole.frames; at += 1023) {
    take(SliceOf(source, whole, at, std::min<int64_t>(1023, whole.frames - at)));
  }
  while (take({whole.data, 0, 0}) > 0) {
  }
  EXPECT_TRUE(canaryIntact) << "wrote past the capacity";
  // Piecemeal output must match the one-go reference sample for sample, not just come close.
  EXPECT_EQ(out, reference);
}

TEST(SwrAudioResamplerTest, RefusesFormatsItCannotRead) {
  SwrAudioResampler resampler;
  // Zero or more than 32 source channels, a zero source rate, and zero output channels or rate
  // must each fail to open.
  EXPECT_FALSE(resampler.open(MakeAudioFormat(kS16, 0, 48000), 2, 48000));
  EXPECT_FALSE(resampler.open(MakeAudioFormat(kS16, 33, 48000), 2, 48000));
  EXPECT_FALSE(resampler.open(MakeAudioFormat(kS16, 2, 0), 2, 48000));
  EXPECT_FALSE(resampler.open(MakeAudioFormat(kS16, 2, 48000), 0, 48000));
  EXPECT_FALSE(resampler.open(MakeAudioFormat(kS16, 2, 48000), 2, 0));
  EXPECT_FALSE(resampler.lastError().empty());
  // Not open: nothing comes out, nothing is written.
  uint8_t out[16] = {};
  const uint8_t in[16] = {1, 2, 3};
  // A four-frame block on a resampler with no successful open must write nothing and return 0.
  EXPECT_EQ(resampler.convert(out, sizeof out, {in, 4, 0}), 0);
}

}  // namespace
}  // namespace qm
