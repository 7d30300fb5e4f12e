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

// Sound in blocks of 32 ms, as AC-3 comes.
std::vector<AudioChunk> Ac3Sound(int blocks) {
  return AudioChunks(Pcm(48000, 2, 16), blocks, 0, 320'000);
}

template <class T>
std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

template <class T>
std::vector<T> ShiftedRun(std::vector<T> items, size_t from, size_t count, int64_t byHns) {
  return Shifted(Shifted(std::move(items), from, byHns), from + count, -byHns);
}

// Every sample stamped `everyHns` after the one before, as a header that states an
// absurd duration for every frame makes them.
std::vector<int64_t> Spread(std::vector<int64_t> times, int64_t everyHns) {
  for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<int64_t>(i) * everyHns;
  return times;
}

std::vector<AudioChunk> Spread(std::vector<AudioChunk> chunks, int64_t everyHns) {
  for (size_t i = 0; i < chunks.size(); ++i) chunks[i].timeHns = static_cast<int64_t>(i) * everyHns;
  return chunks;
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
    // A packet, or a run of them, stamped late and taken back by the next: damaged stamps,
    // not gaps. No silence, and the sound after them keeps its place.
    {"sound_block_stamped_64ms_late", 2 * kSecond, FrameTimes(50, 0, 400'000),
     ShiftedRun(Ac3Sound(63), 30, 1, 640'000), 50, 0},
    {"five_sound_blocks_stamped_64ms_late", 2 * kSecond, FrameTimes(50, 0, 400'000),
     ShiftedRun(Ac3Sound(63), 30, 5, 640'000), 50, 0},
    {"sound_stamp_6s_ahead_once", 2 * kSecond, FrameTimes(50, 0, 400'000),
     ShiftedRun(Sound(20), 10, 1, 6 * kSecond), 50, 0},
    {"sound_block_stamped_early_once", 2 * kSecond, FrameTimes(50, 0, 400'000),
     ShiftedRun(Sound(20), 10, 1, -500'000), 50, 0},
    {"picture_stamp_6s_ahead_once", 2 * kSecond,
     ShiftedRun(FrameTimes(50, 0, 400'000), 25, 1, 6 * kSecond), Sound(20), 50, 0},
    {"picture_stamp_back_once", 2 * kSecond,
     ShiftedRun(FrameTimes(50, 0, 400'000), 25, 1, -500'000), Sound(20), 50, 0},
    // Two files joined: both clocks go back to 0 in the middle, and both halves play.
    {"joined_files", 2 * kSecond, Joined(FrameTimes(50, 0, 400'000), FrameTimes(50, 0, 400'000)),
     Joined(Sound(20), Sound(20)), 100, 0},
    {"joined_files_without_duration", 0,
     Joined(FrameTimes(50, 0, 400'000), FrameTimes(50, 0, 400'000)), Joined(Sound(20), Sound(20)),
     100, 0},
    // A header that says every frame lasts 2590 s (or 5 s), the sound's stamps agreeing: a
    // second of content is a second of movie.
    {"header_claims_2590s_a_frame", 1'062'000 * kSecond,
     Spread(FrameTimes(25, 0, 400'000), 2590 * kSecond), Spread(Sound(10), 2590 * kSecond), 25, 0},
    {"header_claims_5s_a_frame", 125 * kSecond, Spread(FrameTimes(25, 0, 400'000), 5 * kSecond),
     Spread(Sound(10), 5 * kSecond), 25, 0},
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

// The first of two passes reads no sound: its pictures must be placed as the second pass
// places them, for the statistics to fit.
TEST_P(WorkerTimingTest, BothPassesMakeTheSameFrames) {
  const TimingCase& c = GetParam();
  factory.script.durationHns = c.durationHns;
  factory.script.videoTimes = c.videoTimes;
  factory.script.audioChunks = c.audioChunks;
  job.video.passMode = PassMode::TwoPasses;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  ASSERT_EQ(factory.video.encodesPerEncoder.size(), 2u);
  EXPECT_EQ(factory.video.encodesPerEncoder[0], factory.video.encodesPerEncoder[1]);
  EXPECT_EQ(static_cast<size_t>(factory.video.encodesPerEncoder[1]), c.frames);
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
