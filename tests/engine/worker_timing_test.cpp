// Timestamps the worker cannot take at their word: jumps, gaps the other stream confirms,
// durations that lie, and streams whose samples come late in the file.
#include <algorithm>
#include <filesystem>

#include "worker_fixture.h"

namespace qm::test {
namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kBytesPerSecond = 48000 * 4;  // the fakes' 48 kHz stereo, 16 bits

struct TimingCase {
  const char* name;
  int64_t durationHns;
  std::vector<int64_t> videoTimes;
  std::vector<AudioChunk> audioChunks;
  size_t frames;         // output frames
  int64_t silenceBytes;  // silence the sound gets
};

std::vector<int64_t> Shifted(std::vector<int64_t> times, size_t from, int64_t byHns) {
  for (size_t i = from; i < times.size(); ++i) times[i] += byHns;
  return times;
}

std::vector<AudioChunk> Shifted(std::vector<AudioChunk> chunks, size_t from, int64_t byHns) {
  for (size_t i = from; i < chunks.size(); ++i) chunks[i].timeHns += byHns;
  return chunks;
}

std::vector<AudioChunk> Sound(int tenths, int64_t firstHns = 0) {
  return AudioChunks(Pcm(48000, 2, 16), tenths, firstHns, 1'000'000);
}

const TimingCase kTimingCases[] = {
    // One stream jumps far ahead while the other stays: it follows on.
    {"picture_jumps_700s_ahead", 20 * kSecond,
     Shifted(FrameTimes(50, 0, 400'000), 25, 700 * kSecond), Sound(20), 50, 0},
    {"sound_jumps_700s_ahead", 20 * kSecond, FrameTimes(50, 0, 400'000),
     Shifted(Sound(20), 10, 700 * kSecond), 50, 0},
    // Twelve seconds are beyond the rule's few, but the other stream is not there.
    {"picture_jumps_12s_ahead", 20 * kSecond, Shifted(FrameTimes(50, 0, 400'000), 25, 12 * kSecond),
     Sound(20), 50, 0},
    // A jump back would otherwise drop every later picture.
    {"picture_jumps_700s_back", 20 * kSecond,
     Shifted(FrameTimes(50, 0, 400'000), 25, -700 * kSecond), Sound(20), 50, 0},
    // A pause in the sound while the picture runs is real: it becomes silence.
    {"sound_pauses_20s", 220'000'000, FrameTimes(550, 0, 400'000),
     Shifted(Sound(20), 10, 20 * kSecond), 550, 20 * kBytesPerSecond},
    // The picture stops for 20 s while the sound runs: the last picture stays.
    {"picture_pauses_20s", 220'000'000, Shifted(FrameTimes(50, 0, 400'000), 25, 20 * kSecond),
     Sound(220), 550, 0},
    // A duration far beyond the data does not make the movie longer.
    {"duration_of_a_day_over_2s", 864'000 * kSecond, FrameTimes(50, 0, 400'000), Sound(20), 50, 0},
    {"duration_past_a_short_sound", 600 * kSecond, FrameTimes(50, 0, 400'000), Sound(10), 50, 0},
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkerTimingTest : public WorkerTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(WorkerTimingTest, TheMovieFollowsTheContentNotTheClock) {
  const TimingCase& c = GetParam();
  factory.script.durationHns = c.durationHns;
  factory.script.videoTimes = c.videoTimes;
  factory.script.audioChunks = c.audioChunks;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto& shown = factory.video.encodedFrames;
  EXPECT_EQ(shown.size(), c.frames);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  // Every picture read is shown: none is skipped as being in the past.
  EXPECT_EQ(static_cast<size_t>(shown.empty() ? 0 : shown.back() + 1), c.videoTimes.size());
  EXPECT_EQ(factory.audio.zeroBytes, c.silenceBytes);
  EXPECT_EQ(factory.audio.bytesIn, factory.source.audioBytesDelivered + c.silenceBytes);
}

INSTANTIATE_TEST_SUITE_P(Timings, WorkerTimingTest, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DeferCase {
  const char* name;
  int videoDeferredUntilChunk;
  int audioDeferredUntilFrame;
};

class WorkerDeferTest : public WorkerTest, public ::testing::WithParamInterface<DeferCase> {};

// A stream whose samples come late in the file is read after the other one has gone on;
// the movie is the same.
TEST_P(WorkerDeferTest, AStreamLateInTheFileChangesNothingInTheMovie) {
  useOrdinarySource();
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto frames = factory.video.encodedFrames;
  const int64_t soundBytes = factory.audio.bytesIn;

  // The job never writes over an existing movie: the second run needs the name free.
  std::filesystem::remove(outputPath);
  factory = FakeFactory{};
  sink = FakeSink{};
  job = ConversionJob{};
  SetUp();
  useOrdinarySource();
  factory.script.videoDeferredUntilChunk = GetParam().videoDeferredUntilChunk;
  factory.script.audioDeferredUntilFrame = GetParam().audioDeferredUntilFrame;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_GT(factory.source.deferrals, 0);
  EXPECT_EQ(factory.video.encodedFrames, frames);
  EXPECT_EQ(factory.audio.bytesIn, soundBytes);
}

INSTANTIATE_TEST_SUITE_P(Deferrals, WorkerDeferTest,
                         ::testing::Values(DeferCase{"picture_late", 15, -1},
                                           DeferCase{"sound_late", -1, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, CancelIsHonouredDuringTheEndPadding) {
  factory.script.durationHns = 600 * kSecond;
  factory.script.videoTimes = FrameTimes(25, 0, 400'000);  // 1 s of picture
  factory.script.audioChunks = Sound(6000);                // 600 s of sound
  sink.cancelPassesLeft = 1;
  sink.cancelAtCall = 3000;  // well after the last source picture
  ASSERT_EQ(Run(), Ending::Canceled);
  EXPECT_LT(factory.video.encodedFrames.size(), 15000u);
  EXPECT_TRUE(outputExists());
}

}  // namespace
}  // namespace qm::test
