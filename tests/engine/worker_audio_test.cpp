// The sound path of the worker: silence for gaps, the resample decision, chunks larger
// than the input buffer, the encoder's tail and the audio packets.
#include <algorithm>

#include "worker_fixture.h"

namespace qm::test {
namespace {

AudioFormat Planar(AudioFormat format, SampleFormat sampleFormat) {
  format.sampleFormat = sampleFormat;
  format.planar = true;
  return format;
}

std::vector<AudioChunk> ChunksAt(const AudioFormat& format, std::vector<int64_t> timesHns) {
  std::vector<AudioChunk> chunks;
  for (int64_t t : timesHns) chunks.push_back(AudioChunks(format, 1, t, 1'000'000)[0]);
  return chunks;
}

struct SilenceCase {
  const char* name;
  AudioFormat format;
  std::vector<int64_t> chunkTimesHns;  // 0.1 s chunks
  int64_t silentBytesAtEncoder;
};

void PrintTo(const SilenceCase& c, std::ostream* os) {
  *os << c.name;
}

const SilenceCase kSilenceCases[] = {
    // One second of 48 kHz stereo: 96,000 samples.
    {"sound_starts_at_1s", Pcm(48000, 2, 16), {10'000'000, 11'000'000}, 96'000 * 2},
    // 96,001.008 samples, rounded up to whole stereo frames.
    {"start_rounded_to_whole_frames", Pcm(48000, 2, 16), {10'000'105}, 96'002 * 2},
    {"gap_of_exactly_20ms", Pcm(48000, 2, 16), {0, 1'200'000, 2'200'000}, 0},
    {"gap_of_20ms_and_100ns", Pcm(48000, 2, 16), {0, 1'200'001, 2'200'001}, 1'920 * 2},
    {"overlap_is_never_cut", Pcm(48000, 2, 16), {0, 900'000, 1'900'000}, 0},
    // 288,003.024 samples of six channels become 288,006 = 48,001 frames, then stereo.
    {"six_channels_rounded", Pcm(48000, 6, 16), {10'000'105}, 48'001 * 2 * 2},
    // Unsigned 8-bit: silence is 0x80, resampled to one second of 16-bit mono.
    {"eight_bit_silence_is_its_midpoint", Pcm(24000, 1, 8), {10'000'000}, 24'000 * 2},
};

class WorkerSilenceTest : public WorkerTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(WorkerSilenceTest, FillsGapsLongerThan20msWithSilence) {
  const SilenceCase& c = GetParam();
  useOrdinarySource();
  factory.script.audioType = c.format;
  factory.script.audioChunks = ChunksAt(c.format, c.chunkTimesHns);
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_EQ(factory.audio.zeroBytes, c.silentBytesAtEncoder);
  if (c.chunkTimesHns.front() > 200'000) {
    EXPECT_EQ(factory.audio.leadingZeroBytes, c.silentBytesAtEncoder);
  }
  if (factory.resamplersMade == 0) {
    // Nothing lost: every delivered byte and every silent one reached the encoder.
    EXPECT_EQ(factory.audio.bytesIn, factory.source.audioBytesDelivered + c.silentBytesAtEncoder);
  }
  EXPECT_EQ(factory.source.turnViolations, 0);
}

INSTANTIATE_TEST_SUITE_P(Gaps, WorkerSilenceTest, ::testing::ValuesIn(kSilenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ResampleCase {
  const char* name;
  AudioFormat source;
  int32_t requestedRateHz, requestedChannels;
  bool resampled;
  int32_t rateHz, channels;
};

void PrintTo(const ResampleCase& c, std::ostream* os) {
  *os << c.name;
}

const ResampleCase kResampleCases[] = {
    {"mono_22050_follows_input", Pcm(22050, 1, 16), 0, 0, true, 24000, 1},
    {"six_channels_become_two", Pcm(48000, 6, 16), 0, 0, true, 48000, 2},
    {"stereo_16bit_at_requested_rate", Pcm(44100, 2, 16), 44100, 2, false, 44100, 2},
    {"stereo_16bit_follows_input", Pcm(44100, 2, 16), 0, 0, false, 44100, 2},
    {"eight_bit_samples", Pcm(48000, 2, 8), 0, 0, true, 48000, 2},
    {"other_rate_requested", Pcm(44100, 2, 16), 48000, 2, true, 48000, 2},
    {"mono_requested", Pcm(48000, 2, 16), 48000, 1, true, 48000, 1},
    {"16khz_raised_to_24khz", Pcm(16000, 2, 16), 0, 0, true, 24000, 2},
    // "Same as input" means the PSP's nearest rate at or below the input's.
    {"96khz_follows_input_at_48khz", Pcm(96000, 2, 16), 0, 0, true, 48000, 2},
    {"192khz_eight_channels", Pcm(192000, 8, 32), 0, 0, true, 48000, 2},
    {"38khz_down_to_32khz", Pcm(38000, 1, 16), 0, 0, true, 32000, 1},
    // What most decoders give: planar samples, converted even at the output's rate.
    {"planar_float_stereo", Planar(Pcm(48000, 2, 16), SampleFormat::Float), 0, 0, true, 48000, 2},
    {"planar_16bit_stereo", Planar(Pcm(44100, 2, 16), SampleFormat::S16), 0, 0, true, 44100, 2},
    // One planar channel is laid out as an interleaved one.
    {"planar_16bit_mono", Planar(Pcm(24000, 1, 16), SampleFormat::S16), 0, 0, false, 24000, 1},
};

class WorkerResampleTest : public WorkerTest, public ::testing::WithParamInterface<ResampleCase> {};

TEST_P(WorkerResampleTest, ResamplesOnlyWhenTheFormatDiffers) {
  const ResampleCase& c = GetParam();
  useOrdinarySource();
  factory.script.audioType = c.source;
  factory.script.audioChunks = AudioChunks(c.source, 20, 0, 1'000'000);
  job.audio = {0, c.requestedRateHz, c.requestedChannels};
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;

  EXPECT_EQ(factory.resamplersMade, c.resampled ? 1 : 0);
  if (c.resampled) {
    EXPECT_EQ(factory.resampler.opens, 1);
    EXPECT_EQ(factory.resampler.outRateHz, c.rateHz);
    EXPECT_EQ(factory.resampler.outChannels, c.channels);
    EXPECT_EQ(factory.resampler.bytesIn, factory.source.audioBytesDelivered);
    EXPECT_EQ(factory.resampler.closes, 1);
  }
  ASSERT_EQ(factory.audio.opens.size(), 1u);
  EXPECT_EQ(factory.audio.opens[0].sampleRateHz, c.rateHz);
  EXPECT_EQ(factory.audio.opens[0].channels, c.channels);
  EXPECT_EQ(factory.audio.opens[0].bitrateKbps, 128);  // 0 is read as 128
  EXPECT_EQ(factory.writer.audioStreamArgs, (std::vector<int>{128, c.rateHz, c.channels, 1024}));
  // Two seconds of sound at the output format.
  EXPECT_NEAR(static_cast<double>(factory.audio.bytesIn), 2.0 * c.rateHz * c.channels * 2, 8);
}

INSTANTIATE_TEST_SUITE_P(Formats, WorkerResampleTest, ::testing::ValuesIn(kResampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A broadcast that switches from stereo to 5.1 and back, and a block nobody can convert:
// each format gets its conversion, the time reached carries over, and the block that
// cannot be converted is heard as silence.
TEST_F(WorkerTest, SoundThatChangesItsFormatKeepsItsTime) {
  useOrdinarySource();
  const AudioFormat stereo = factory.script.audioType;  // needs no conversion
  AudioFormat surround = Planar(Pcm(48000, 6, 16), SampleFormat::Float);
  surround.channelMask = 0x3F;
  std::vector<AudioChunk> chunks;
  for (int i = 0; i < 20; ++i) {
    const AudioFormat& format = i >= 5 && i < 12 ? surround : stereo;
    chunks.push_back(AudioChunks(format, 1, i * 1'000'000, 1'000'000)[0]);
    chunks.back().format = format;
  }
  AudioFormat broken = stereo;
  broken.sampleRateHz = 0;
  chunks[15].format = broken;
  factory.script.audioChunks = chunks;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;

  ASSERT_EQ(factory.resampler.sources.size(), 2u);
  EXPECT_EQ(factory.resampler.sources[0], surround);
  EXPECT_EQ(factory.resampler.sources[1], stereo);  // the conversion stays once it exists
  // Two seconds of stereo output: the surround tenths fold down, the broken tenth is
  // silence, nothing is lost or repeated.
  EXPECT_NEAR(static_cast<double>(factory.audio.bytesIn), 2.0 * 48000 * 2 * 2, 8);
  EXPECT_EQ(factory.audio.zeroBytes, 4800 * 2 * 2);
  EXPECT_EQ(factory.source.turnViolations, 0);
}

TEST_F(WorkerTest, SoundStampedYearsAheadFollowsOnWithoutSilence) {
  useOrdinarySource();
  auto chunks = AudioChunks(factory.script.audioType, 20, 0, 1'000'000);
  for (size_t i = 10; i < chunks.size(); ++i) chunks[i].timeHns += 3'153'600'000'000'000;
  factory.script.audioChunks = chunks;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_EQ(factory.audio.zeroBytes, 0);
  EXPECT_EQ(factory.audio.bytesIn, factory.source.audioBytesDelivered);
}

TEST_F(WorkerTest, SilenceLongerThanTheResampleBufferIsEncodedWhole) {
  // Five seconds of silence before the sound, while the resampled buffer holds two.
  const AudioFormat format = Pcm(22050, 1, 16);
  factory.script.audioType = format;
  factory.script.durationHns = 70'000'000;
  factory.script.videoTimes = FrameTimes(175, 0, 400'000);
  factory.script.audioChunks = AudioChunks(format, 20, 50'000'000, 1'000'000);
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_FALSE(factory.resampler.outputCut);
  EXPECT_EQ(factory.audio.zeroBytes, 5 * 24000 * 2);
  EXPECT_EQ(factory.audio.bytesIn, 7 * 24000 * 2);
}

// A conversion the library refuses fails the job: the movie must not count as converted
// with its sound left out.
TEST_F(WorkerTest, SoundTheResamplerRefusesFailsTheJob) {
  const AudioFormat format = Pcm(22050, 1, 16);
  factory.script.audioType = format;
  factory.script.durationHns = 20'000'000;
  factory.script.videoTimes = FrameTimes(50, 0, 400'000);
  factory.script.audioChunks = AudioChunks(format, 20, 0, 1'000'000);
  factory.resampler.convertFails = true;
  ASSERT_EQ(Run(), Ending::Failed);
  EXPECT_NE(job.failure.reason.find("sound could not be converted"), std::string::npos)
      << job.failure.reason;
  EXPECT_EQ(factory.audio.bytesIn, 0);
}

TEST_F(WorkerTest, ChunkLargerThanTheConversionBuffersIsEncodedInPieces) {
  factory.script.durationHns = 50'000'000;
  factory.script.videoTimes = FrameTimes(125, 0, 400'000);
  factory.script.audioChunks = {{0, 5 * 48000 * 4}};  // five seconds in one block
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_EQ(factory.source.audioBytesDelivered, 5 * 48000 * 4);
  EXPECT_LE(factory.audio.maxInputBytes, 48000 * 4);  // one second at a time
  EXPECT_EQ(factory.audio.bytesIn, 5 * 48000 * 4);
  EXPECT_EQ(factory.audio.zeroBytes, 0);  // the pieces join up without gaps
}

TEST_F(WorkerTest, AudioPacketsAreUntimedKeyFramesAndTheEncoderTailIsWritten) {
  useOrdinarySource();
  ASSERT_EQ(Run(), Ending::Completed);
  // The writer has the sound's decoder configuration before the first packet.
  EXPECT_EQ(factory.writer.configs[1], (std::vector<uint8_t>{0x11, 0x90}));
  int audioPackets = 0;
  for (const PacketRecord& p : factory.writer.packets) {
    // Pictures carry their decoding and presentation times (an encoder may reorder them);
    // sound follows its own clock.
    EXPECT_EQ(p.timed, p.stream == 0);
    if (p.stream != 1) continue;
    ++audioPackets;
    EXPECT_TRUE(p.key);
    EXPECT_TRUE(p.configBefore);
    EXPECT_EQ(p.size, 6);
  }
  // 96,000 stereo frames are 93 whole AAC frames and a staged rest, drained at the end
  // and written before the movie is finished.
  EXPECT_EQ(factory.audio.drainedFrames, 1);
  EXPECT_EQ(audioPackets, 94);
  EXPECT_EQ(factory.writer.packetsAtFinish, static_cast<int>(factory.writer.packets.size()));
  EXPECT_EQ(factory.audio.closes, 1);
}

TEST_F(WorkerTest, SoundOutlastingThePictureIsEncodedWithoutProgress) {
  useOrdinarySource();
  factory.script.videoTimes = FrameTimes(25, 0, 400'000);  // one second of picture
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.audio.bytesIn, factory.source.audioBytesDelivered);
  EXPECT_EQ(factory.source.audioBytesDelivered, 2 * 48000 * 4);
  EXPECT_EQ(factory.source.turnViolations, 0);
}

TEST_F(WorkerTest, PictureOutlastingTheSoundIsEncodedWithProgress) {
  useOrdinarySource();
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 5, 0, 1'000'000);
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.video.encodedFrames.size(), 50u);
  EXPECT_GE(sink.calls.size(), 50u);  // every frame of the picture's tail reports
  EXPECT_EQ(factory.source.turnViolations, 0);
}

}  // namespace
}  // namespace qm::test
