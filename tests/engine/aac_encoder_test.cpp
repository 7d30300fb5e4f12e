#include <gtest/gtest.h>

#include <cstring>

#include "encoder_test_support.h"
#include "engine/audio_encoder.h"

namespace qm {
namespace {

using enctest::Decoder;

AudioJobParams audioParams(int bitrateKbps, int sampleRate, int channels) {
  AudioJobParams params;
  params.bitrateKbps = bitrateKbps;
  params.sampleRate = sampleRate;
  params.channels = channels;
  return params;
}

// Splits a run of records (16-bit machine-order length, then the frame); false if malformed.
bool splitRecords(const uint8_t* run, int bytes, std::vector<std::vector<uint8_t>>& frames) {
  int at = 0;
  while (at < bytes) {
    if (bytes - at < 2) return false;
    uint16_t length = 0;
    std::memcpy(&length, run + at, 2);
    at += 2;
    if (length == 0 || length > bytes - at) return false;
    frames.emplace_back(run + at, run + at + length);
    at += length;
  }
  return true;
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
  AudioEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  ASSERT_EQ(encoder.Open(audioParams(c.bitrateKbps, c.sampleRate, c.channels)), 0)
      << encoder.lastError();
  EXPECT_EQ(encoder.bitRatePerChannel(), c.bitsPerSecondPerChannel);
  EXPECT_EQ(encoder.samplesPerChannel(), 1024);
  const uint8_t* asc = nullptr;
  ASSERT_EQ(encoder.GetDecoderConfig(asc), 2);
  EXPECT_EQ(asc[0] >> 3, 2) << "audio object type (2 = AAC LC)";
  EXPECT_EQ(((asc[0] & 7) << 1) | (asc[1] >> 7), c.frequencyIndex);
  EXPECT_EQ((asc[1] >> 3) & 0xF, c.channels);
}

INSTANTIATE_TEST_SUITE_P(Settings, AacConfigTest,
                         ::testing::Values(ConfigCase{128, 44100, 2, 64000, 4},
                                           ConfigCase{96, 24000, 1, 96000, 6},
                                           ConfigCase{160, 48000, 2, 80000, 3}));

// A bitrate the library would not spend (it lowers it quietly) fails Open with a reason
// instead of encoding with settings nobody chose.
TEST(AacEncoderTest, UnattainableConfigurationFailsOpenWithAReason) {
  AudioEncoder encoder;
  ASSERT_EQ(encoder.Prepare(), 0);
  EXPECT_NE(encoder.Open(audioParams(10000, 48000, 2)), 0);
  EXPECT_NE(encoder.lastError().find("10000 kbit/s"), std::string::npos) << encoder.lastError();
  EXPECT_NE(encoder.Open(audioParams(128, 0, 2)), 0);
  EXPECT_NE(encoder.Open(audioParams(128, 48000, 0)), 0);
  const uint8_t* asc = nullptr;
  EXPECT_EQ(encoder.GetDecoderConfig(asc), 0);
  // The settings' highest bitrate on one channel at the lowest output rate is within reach
  // of this library.
  EXPECT_EQ(encoder.Open(audioParams(160, 24000, 1)), 0) << encoder.lastError();
}

TEST(AacEncoderTest, StagesPartialFramesUntilAWholeFrameArrives) {
  AudioEncoder encoder;
  ASSERT_EQ(encoder.Open(audioParams(128, 48000, 2)), 0);
  const std::vector<int16_t> pcm = enctest::sineS16(48000, 2, 48000, 1000, 0.5);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  std::vector<uint8_t> out(64 * 1024);
  bool key = false;

  EXPECT_EQ(encoder.Encode(bytes, 1000 * 4, out.data(), static_cast<int>(out.size()), key), 0);
  EXPECT_EQ(encoder.stagedBytes(), 1000 * 4);
  // 48 more sample frames complete one frame of 1024; the rest stays staged.
  encoder.Encode(bytes + 4000, 100 * 4, out.data(), static_cast<int>(out.size()), key);
  EXPECT_EQ(encoder.stagedBytes(), (1100 - 1024) * 4);

  // The library's start-up delay holds back the first frames; then every whole frame of
  // input yields a record.
  int records = 0;
  int offset = 1100 * 4;
  for (int call = 0; call < 20; ++call) {
    const int written =
        encoder.Encode(bytes + offset, 1024 * 4, out.data(), static_cast<int>(out.size()), key);
    offset += 1024 * 4;
    std::vector<std::vector<uint8_t>> frames;
    ASSERT_TRUE(splitRecords(out.data(), written, frames));
    records += static_cast<int>(frames.size());
    EXPECT_LE(frames.size(), 1u);
  }
  EXPECT_GE(records, 18);
  EXPECT_EQ(encoder.stagedBytes(), (1100 - 1024) * 4);
}

struct DecodedSound {
  std::vector<int16_t> pcm;  // interleaved
  int channels = 0;
  int sampleRate = 0;
};

DecodedSound decodeAac(const std::vector<uint8_t>& asc,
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
std::pair<long, long> audibleSpan(const DecodedSound& sound) {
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
  const std::vector<int16_t> pcm = enctest::sineS16(kInputFrames, 2, kRate, 1000, 0.5);
  AudioEncoder encoder;
  ASSERT_EQ(encoder.Open(audioParams(128, kRate, 2)), 0);
  const uint8_t* ascBytes = nullptr;
  const int ascSize = encoder.GetDecoderConfig(ascBytes);
  const std::vector<uint8_t> asc(ascBytes, ascBytes + ascSize);

  std::vector<uint8_t> out(64 * 1024);
  std::vector<std::vector<uint8_t>> frames;
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  const int totalBytes = static_cast<int>(pcm.size() * 2);
  bool key = false;
  for (int at = 0; at < totalBytes; at += 4410) {  // chunks that split AAC frames
    const int written = encoder.Encode(bytes + at, std::min(4410, totalBytes - at), out.data(),
                                       static_cast<int>(out.size()), key);
    ASSERT_TRUE(splitRecords(out.data(), written, frames));
  }
  const std::vector<std::vector<uint8_t>> undrained = frames;
  for (int call = 0; call < 10; ++call) {
    const int written = encoder.Flush(out.data(), static_cast<int>(out.size()));
    if (written == 0) break;
    ASSERT_TRUE(splitRecords(out.data(), written, frames));
  }
  EXPECT_EQ(encoder.Flush(out.data(), static_cast<int>(out.size())), 0);
  EXPECT_GT(frames.size(), undrained.size());

  const DecodedSound sound = decodeAac(asc, frames);
  ASSERT_EQ(sound.channels, 2);
  ASSERT_EQ(sound.sampleRate, kRate);
  const auto [first, last] = audibleSpan(sound);
  ASSERT_GE(first, 0);
  EXPECT_NEAR(last - first, kInputFrames, 64) << "the tone lost its end";

  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<double> middle =
        enctest::channelOf(sound.pcm, 2, channel, first + kRate / 2, kRate / 2);
    EXPECT_NEAR(enctest::toneAmplitude(middle, kRate, 1000), 0.5, 0.5 * 0.12);
    EXPECT_NEAR(enctest::rms(middle), 0.5 / std::sqrt(2.0), 0.5 * 0.12);
    EXPECT_LT(enctest::toneAmplitude(middle, kRate, 1500), 0.01);
  }

  // Without the drain the end of the sound is missing.
  const auto [undrainedFirst, undrainedLast] = audibleSpan(decodeAac(asc, undrained));
  EXPECT_LT(undrainedLast - undrainedFirst, kInputFrames - 500);
}

// The library answers 0 while it fills its start-up delay; a sound shorter than that delay
// must still come out of the drain, and an encoder that was never fed invents nothing.
TEST(AacEncoderTest, DrainWritesASoundShorterThanTheLibraryDelay) {
  constexpr int kRate = 48000;
  for (const int inputFrames : {1000, 2048}) {
    SCOPED_TRACE(inputFrames);
    const std::vector<int16_t> pcm = enctest::sineS16(inputFrames, 2, kRate, 1000, 0.5);
    AudioEncoder encoder;
    ASSERT_EQ(encoder.Open(audioParams(128, kRate, 2)), 0);
    const uint8_t* ascBytes = nullptr;
    const int ascSize = encoder.GetDecoderConfig(ascBytes);
    const std::vector<uint8_t> asc(ascBytes, ascBytes + ascSize);
    std::vector<uint8_t> out(64 * 1024);
    bool key = false;
    EXPECT_EQ(encoder.Encode(reinterpret_cast<const uint8_t*>(pcm.data()),
                             static_cast<int>(pcm.size() * 2), out.data(),
                             static_cast<int>(out.size()), key),
              0);
    std::vector<std::vector<uint8_t>> frames;
    for (int call = 0; call < 10; ++call) {
      const int written = encoder.Flush(out.data(), static_cast<int>(out.size()));
      if (written == 0) break;
      ASSERT_TRUE(splitRecords(out.data(), written, frames));
    }
    ASSERT_FALSE(frames.empty()) << "the whole sound was lost";
    const auto [first, last] = audibleSpan(decodeAac(asc, frames));
    ASSERT_GE(first, 0);
    EXPECT_NEAR(last - first, inputFrames, 64);
  }

  AudioEncoder unused;
  ASSERT_EQ(unused.Open(audioParams(128, kRate, 2)), 0);
  std::vector<uint8_t> out(64 * 1024);
  EXPECT_EQ(unused.Flush(out.data(), static_cast<int>(out.size())), 0);
}

}  // namespace
}  // namespace qm
