#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>

#include "codec/faac_audio_encoder.h"
#include "support/encoder_test_support.h"

namespace qm {
namespace {

using enctest::Decoder;

AudioEncoderParams AudioParams(int bitrateKbps, int sampleRate, int channels) {
  AudioEncoderParams params;
  params.bitrateKbps = bitrateKbps;
  params.sampleRateHz = sampleRate;
  params.channels = channels;
  return params;
}

using Frames = std::vector<std::vector<uint8_t>>;

// Sample frames [fromFrame, fromFrame + frames) of interleaved stereo PCM, as bytes.
std::span<const uint8_t> BytesOf(const std::vector<int16_t>& pcm, size_t fromFrame = 0,
                                 size_t frames = SIZE_MAX / 2) {
  constexpr size_t kChannels = 2;
  const size_t from = std::min(fromFrame * kChannels, pcm.size());
  const size_t count = std::min(frames * kChannels, pcm.size() - from);
  return {reinterpret_cast<const uint8_t*>(pcm.data() + from), count * sizeof(int16_t)};
}

// Hands `pcm` over and collects the frames it yields; returns how many.
size_t EncodeAll(AudioEncoder& encoder, std::span<const uint8_t> pcm, Frames& frames) {
  size_t made = 0;
  std::span<const uint8_t> frame;
  while (encoder.encode(pcm, frame)) {
    EXPECT_FALSE(frame.empty());
    frames.emplace_back(frame.begin(), frame.end());
    ++made;
  }
  EXPECT_TRUE(pcm.empty()) << "the encoder left input unread";
  return made;
}

size_t DrainAll(AudioEncoder& encoder, Frames& frames) {
  size_t made = 0;
  std::span<const uint8_t> frame;
  for (int call = 0; call < 32 && encoder.drain(frame); ++call) {
    EXPECT_FALSE(frame.empty());
    frames.emplace_back(frame.begin(), frame.end());
    ++made;
  }
  return made;
}

std::unique_ptr<FaacAudioEncoder> OpenEncoder(const AudioEncoderParams& params) {
  std::string error;
  auto encoder = FaacAudioEncoder::open(params, error);
  EXPECT_TRUE(encoder) << error;
  return encoder;
}

std::vector<uint8_t> ConfigOf(const AudioEncoder& encoder) {
  return {encoder.decoderConfig().begin(), encoder.decoderConfig().end()};
}

struct ConfigCase {
  int bitrateKbps;
  int sampleRate;
  int channels;
  unsigned long bitsPerSecondPerChannel;
  int frequencyIndex;
};

class AacConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(AacConfigTest, SplitsTheBitrateAndDescribesAacLc) {
  const ConfigCase c = GetParam();
  const auto encoder = OpenEncoder(AudioParams(c.bitrateKbps, c.sampleRate, c.channels));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->bitRatePerChannel(), c.bitsPerSecondPerChannel);
  EXPECT_EQ(encoder->samplesPerChannel(), 1024);
  const std::vector<uint8_t> asc = ConfigOf(*encoder);
  ASSERT_EQ(asc.size(), 2u);
  EXPECT_EQ(asc[0] >> 3, 2) << "audio object type (2 = AAC LC)";
  EXPECT_EQ(((asc[0] & 7) << 1) | (asc[1] >> 7), c.frequencyIndex);
  EXPECT_EQ((asc[1] >> 3) & 0xF, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Settings, AacConfigTest,
                         ::testing::Values(ConfigCase{128, 44100, 2, 64000, 4},
                                           ConfigCase{96, 24000, 1, 96000, 6},
                                           ConfigCase{160, 48000, 2, 80000, 3}));

// A bitrate the library would not spend (it lowers it quietly) fails the opening with a
// reason instead of encoding with settings nobody chose.
TEST(AacEncoderTest, UnattainableConfigurationFailsOpenWithAReason) {
  std::string error;
  EXPECT_FALSE(FaacAudioEncoder::open(AudioParams(10000, 48000, 2), error));
  EXPECT_NE(error.find("10000 kbit/s"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(FaacAudioEncoder::open(AudioParams(128, 0, 2), error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(FaacAudioEncoder::open(AudioParams(128, 48000, 0), error));
  EXPECT_FALSE(error.empty());
  // The settings' highest bitrate on one channel at the lowest output rate is within reach
  // of this library.
  EXPECT_TRUE(FaacAudioEncoder::open(AudioParams(160, 24000, 1), error)) << error;
}

TEST(AacEncoderTest, StagesPartialFramesAndHandsOutOneFrameAtATime) {
  const auto encoder = OpenEncoder(AudioParams(128, 48000, 2));
  ASSERT_TRUE(encoder);
  const std::vector<int16_t> pcm = enctest::SineS16(48000, 2, 48000, 1000, 0.5);
  Frames frames;

  EXPECT_EQ(EncodeAll(*encoder, BytesOf(pcm, 0, 1000), frames), 0u);
  EXPECT_EQ(encoder->stagedBytes(), 1000 * 4);
  // 48 more sample frames complete one frame of 1024; the rest stays staged.
  EncodeAll(*encoder, BytesOf(pcm, 1000, 100), frames);
  EXPECT_EQ(encoder->stagedBytes(), (1100 - 1024) * 4);

  // The library's start-up delay holds back the first frames; then every whole frame of
  // input yields one frame.
  size_t made = 0;
  for (int call = 0; call < 20; ++call) {
    const size_t now = EncodeAll(*encoder, BytesOf(pcm, 1100 + call * 1024, 1024), frames);
    EXPECT_LE(now, 1u);
    made += now;
  }
  EXPECT_GE(made, 18u);
  EXPECT_EQ(encoder->stagedBytes(), (1100 - 1024) * 4);

  // A run of many frames at once still comes out one frame per call, none lost.
  const size_t before = frames.size();
  const size_t many = EncodeAll(*encoder, BytesOf(pcm, 1100 + 20 * 1024, 10 * 1024), frames);
  EXPECT_EQ(many, 10u);
  EXPECT_EQ(frames.size(), before + 10);
}

struct DecodedSound {
  std::vector<int16_t> pcm;  // interleaved
  int channels = 0;
  int sampleRate = 0;
};

DecodedSound DecodeAac(const std::vector<uint8_t>& asc,
                       const std::vector<std::vector<uint8_t>>& frames) {
  DecodedSound sound;
  Decoder decoder(AV_CODEC_ID_AAC, asc);
  EXPECT_TRUE(decoder.ok());
  if (!decoder.ok()) return sound;
  auto onFrame = [&](const AVFrame& frame) {
    EXPECT_EQ(frame.format, AV_SAMPLE_FMT_FLTP);
    sound.channels = frame.ch_layout.nb_channels;
    sound.sampleRate = frame.sample_rate;
    for (int i = 0; i < frame.nb_samples; ++i) {
      for (int c = 0; c < sound.channels; ++c) {
        const float v = reinterpret_cast<const float*>(frame.extended_data[c])[i];
        sound.pcm.push_back(static_cast<int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767));
      }
    }
  };
  for (const auto& frame : frames) EXPECT_TRUE(decoder.decode(frame, onFrame));
  decoder.decode({}, onFrame);
  EXPECT_EQ(decoder.context()->profile, FF_PROFILE_AAC_LOW);
  return sound;
}

// First and last sample frame where channel 0 is clearly audible.
std::pair<long, long> AudibleSpan(const DecodedSound& sound) {
  long first = -1;
  long last = -1;
  const long frames = static_cast<long>(sound.pcm.size()) / std::max(sound.channels, 1);
  for (long i = 0; i < frames; ++i) {
    if (std::abs(sound.pcm[i * sound.channels]) > 3000) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return {first, last};
}

// A 1 kHz tone goes through with its pitch and level, and the drain writes the last,
// partial frame and the frames the library held back.
TEST(AacEncoderTest, ToneSurvivesAndTheDrainWritesTheTail) {
  constexpr int kRate = 48000;
  constexpr int kInputFrames = 2 * kRate + 500;  // not a whole number of AAC frames
  const std::vector<int16_t> pcm = enctest::SineS16(kInputFrames, 2, kRate, 1000, 0.5);
  const auto encoder = OpenEncoder(AudioParams(128, kRate, 2));
  ASSERT_TRUE(encoder);
  const std::vector<uint8_t> asc = ConfigOf(*encoder);

  Frames frames;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const size_t totalBytes = pcm.size() * 2;
  for (size_t at = 0; at < totalBytes; at += 4410) {  // chunks that split AAC frames
    EncodeAll(*encoder, {bytes + at, std::min<size_t>(4410, totalBytes - at)}, frames);
  }
  const Frames undrained = frames;
  EXPECT_GT(DrainAll(*encoder, frames), 0u);
  std::span<const uint8_t> after;
  EXPECT_FALSE(encoder->drain(after)) << "the drain does not end";
  EXPECT_GT(frames.size(), undrained.size());

  const DecodedSound sound = DecodeAac(asc, frames);
  ASSERT_EQ(sound.channels, 2);
  ASSERT_EQ(sound.sampleRate, kRate);
  const auto [first, last] = AudibleSpan(sound);
  ASSERT_GE(first, 0);
  EXPECT_NEAR(last - first, kInputFrames, 64) << "the tone lost its end";

  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> middle =
        enctest::ChannelOf(sound.pcm, 2, channel, first + kRate / 2, kRate / 2);
    EXPECT_NEAR(enctest::ToneAmplitude(middle, kRate, 1000), 0.5, 0.5 * 0.12);
    EXPECT_NEAR(enctest::Rms(middle), 0.5 / std::sqrt(2.0), 0.5 * 0.12);
    EXPECT_LT(enctest::ToneAmplitude(middle, kRate, 1500), 0.01);
  }

  // Without the drain the end of the sound is missing.
  const auto [undrainedFirst, undrainedLast] = AudibleSpan(DecodeAac(asc, undrained));
  EXPECT_LT(undrainedLast - undrainedFirst, kInputFrames - 500);
}

// The library answers 0 while it fills its start-up delay; a sound shorter than that delay
// must still come out of the drain, and an encoder that was never fed invents nothing.
TEST(AacEncoderTest, DrainWritesASoundShorterThanTheLibraryDelay) {
  constexpr int kRate = 48000;
  for (const int inputFrames : {1000, 2048}) {
    SCOPED_TRACE(inputFrames);
    const std::vector<int16_t> pcm = enctest::SineS16(inputFrames, 2, kRate, 1000, 0.5);
    const auto encoder = OpenEncoder(AudioParams(128, kRate, 2));
    ASSERT_TRUE(encoder);
    const std::vector<uint8_t> asc = ConfigOf(*encoder);
    Frames frames;
    EXPECT_EQ(EncodeAll(*encoder, BytesOf(pcm), frames), 0u);
    DrainAll(*encoder, frames);
    ASSERT_FALSE(frames.empty()) << "the whole sound was lost";
    const auto [first, last] = AudibleSpan(DecodeAac(asc, frames));
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first, inputFrames, 64);
  }

  const auto unused = OpenEncoder(AudioParams(128, kRate, 2));
  ASSERT_TRUE(unused);
  std::span<const uint8_t> frame;
  EXPECT_FALSE(unused->drain(frame));
}

}  // namespace
}  // namespace qm
