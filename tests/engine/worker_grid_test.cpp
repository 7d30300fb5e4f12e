// The frame-rate grid: which source picture each output frame shows, end padding,
// the frame rate the movie is made at, and progress.
#include <algorithm>
#include <cmath>

#include "worker_fixture.h"

namespace qm::test {
namespace {

struct GridCase {
  const char* name;
  int frames;
  int64_t firstHns;
  double periodHns;
  bool millisecondStamps;  // rounded to whole milliseconds, as Matroska and FLV store them
  int32_t fpsNum, fpsDen;
};

constexpr double kFilm = 1001e7 / 24000;
constexpr double kNtsc = 1001e7 / 30000;

const GridCase kGridCases[] = {
    // A source at the grid's rate maps one to one, whatever its offset or rounding.
    {"23_976_in_milliseconds", 240, 0, kFilm, true, 24000, 1001},
    {"25_in_milliseconds", 250, 0, 400'000, true, 25000, 1000},
    {"29_97_in_milliseconds", 300, 0, kNtsc, true, 30000, 1001},
    {"23_976_starting_5ms_late", 240, 50'000, kFilm, true, 24000, 1001},
    {"23_976_starting_21ms_late", 240, 210'000, kFilm, true, 24000, 1001},
    {"29_97_starting_half_a_frame_late", 300, 166'833, kNtsc, false, 30000, 1001},
    {"29_97_starting_30ms_late", 300, 300'000, kNtsc, true, 30000, 1001},
    // A slower source repeats pictures evenly, a faster one drops them evenly.
    {"25_to_29_97", 50, 0, 400'000, false, 30000, 1001},
    {"23_976_to_29_97", 96, 0, kFilm, true, 30000, 1001},
    {"29_97_to_23_976", 60, 0, kNtsc, false, 24000, 1001},
    {"29_97_to_25_in_milliseconds", 300, 0, kNtsc, true, 25000, 1000},
    {"59_94_to_29_97", 120, 0, kNtsc / 2, true, 30000, 1001},
    // Grid times before the first picture show it: no output frame is empty.
    {"first_frame_at_half_a_second", 38, 5'000'000, 400'000, false, 25000, 1000},
    // Pictures stamped before the start are read but never shown.
    {"frames_stamped_before_zero", 52, -800'000, 400'000, false, 25000, 1000},
};

void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<int64_t> StampsOf(const GridCase& c) {
  std::vector<int64_t> times = FrameTimes(c.frames, c.firstHns, c.periodHns);
  if (c.millisecondStamps) {
    for (int64_t& t : times) t = (t + 5'000) / 10'000 * 10'000;
  }
  return times;
}

class WorkerGridTest : public WorkerTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(WorkerGridTest, ShowsEachGridTimeTheNearestPicture) {
  const GridCase& c = GetParam();
  const std::vector<int64_t> stamps = StampsOf(c);
  factory.script.videoTimes = stamps;
  factory.script.durationHns = stamps.back() + static_cast<int64_t>(c.periodHns);
  factory.script.audioChunks =
      AudioChunks(factory.script.audioType,
                  1 + static_cast<int>(factory.script.durationHns / 1'000'000), 0, 1'000'000);
  job.video.frameRate = {c.fpsNum, c.fpsDen};

  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto& shown = factory.video.encodedFrames;
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  const double frameHns = c.fpsDen * 1e7 / c.fpsNum;
  const double picturesPerFrame = frameHns / c.periodHns;
  // Where the pictures run, each grid time shows a picture within half an interval (and
  // the rounding) of it, and steps on by as many pictures as fit one grid frame, evenly:
  // a repeat or a skip never comes twice in a row.
  const auto lowStep = static_cast<int32_t>(std::floor(picturesPerFrame + 0.01));
  const auto highStep = static_cast<int32_t>(std::ceil(picturesPerFrame - 0.01));
  const double nearHns = std::max(frameHns, c.periodHns) / 2 + 30'000;
  int steps = 0;
  for (size_t n = 0; n < shown.size(); ++n) {
    const double gridHns = n * frameHns;
    if (gridHns < stamps.front() + frameHns / 2 || gridHns > stamps.back() - frameHns / 2) continue;
    EXPECT_LE(std::abs(stamps[static_cast<size_t>(shown[n])] - gridHns), nearHns)
        << "grid time " << n << " shows picture " << shown[n];
    if (n == 0 || (n - 1) * frameHns < stamps.front() + frameHns / 2) continue;
    const int32_t step = shown[n] - shown[n - 1];
    EXPECT_TRUE(step == lowStep || step == highStep) << "grid time " << n << " steps " << step;
    ++steps;
  }
  EXPECT_GT(steps, 10);
  // No output frame is empty, and none shows a picture stamped before the start.
  const auto firstShown = static_cast<size_t>(shown.front());
  EXPECT_EQ(firstShown, static_cast<size_t>(std::lower_bound(stamps.begin(), stamps.end(), 0) -
                                            stamps.begin()));
  // Every picture is converted at most once: a repeat is never re-scaled.
  EXPECT_LE(factory.converter.converts, c.frames);
  // The writer numbers the frames itself: one packet per output frame.
  const auto videoPackets =
      std::count_if(factory.writer.packets.begin(), factory.writer.packets.end(),
                    [](const PacketRecord& p) { return p.stream == 0; });
  EXPECT_EQ(videoPackets, static_cast<long>(shown.size()));
}

INSTANTIATE_TEST_SUITE_P(Grids, WorkerGridTest, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, UnknownDurationPadsToTheContentsEndWithProgressFromTheReader) {
  factory.script.durationHns = 0;
  factory.script.reportsPosition = true;
  factory.script.videoTimes = FrameTimes(100, 0, 400'000);                               // 4 s
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 60, 0, 1'000'000);  // 6 s

  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto& shown = factory.video.encodedFrames;
  // The last picture stays until the sound ends: grid times 0 .. 5.92 s.
  ASSERT_EQ(shown.size(), 149u);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 99), 50);
  std::vector<int> percents;
  for (const auto& [percent, passes] : sink.calls) {
    if (percent != 100) percents.push_back(percent);
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.back(), 95);
}

TEST_F(WorkerTest, PadsTheLastPictureUpToTheSourceDurationLessOneFrame) {
  useOrdinarySource();
  factory.script.videoTimes = FrameTimes(25, 0, 400'000);  // video ends at 1 s of 2
  ASSERT_EQ(Run(), Ending::Completed);
  const auto& shown = factory.video.encodedFrames;
  ASSERT_EQ(shown.size(), 49u);  // grid times 0 .. 1.92 s
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 24), 25);
}

TEST_F(WorkerTest, APictureStampedYearsAheadFollowsOnInsteadOfFillingTheYears) {
  useOrdinarySource();  // 2 s of 25 fps
  auto times = FrameTimes(50, 0, 400'000);
  // From frame 25 on, the timestamps jumped ten years ahead.
  for (size_t i = 25; i < times.size(); ++i) times[i] += 3'153'600'000'000'000;
  factory.script.videoTimes = times;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto& shown = factory.video.encodedFrames;
  ASSERT_EQ(shown.size(), 50u);  // every picture once, as if nothing had jumped
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(shown[i], i);
}

struct RateCase {
  int32_t detectedRate, detectedScale;
  int32_t fpsNum, fpsDen;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.detectedRate << "/" << c.detectedScale;
}

class WorkerRateTest : public WorkerTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(WorkerRateTest, DetectedRateBelowTenOrWithoutDenominatorBecomes25) {
  const RateCase& c = GetParam();
  useOrdinarySource();
  job.video.frameRate = {};
  factory.script.detectedRate = {c.detectedRate, c.detectedScale};
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.source.detectCalls, 1);
  ASSERT_EQ(factory.video.opens.size(), 1u);
  EXPECT_EQ(factory.video.opens[0].frameRate, (Rational{c.fpsNum, c.fpsDen}));
  ASSERT_EQ(factory.writer.videoStreamArgs.size(), 6u);
  EXPECT_EQ(factory.writer.videoStreamArgs[4], c.fpsDen);  // one frame lasts den/num s
  EXPECT_EQ(factory.writer.videoStreamArgs[5], c.fpsNum);
}

INSTANTIATE_TEST_SUITE_P(Rates, WorkerRateTest,
                         ::testing::Values(RateCase{24000, 1001, 24000, 1001},
                                           RateCase{10, 1, 10, 1}, RateCase{9, 1, 25, 1},
                                           RateCase{9999, 1000, 25, 1}, RateCase{0, 0, 25, 1},
                                           RateCase{30000, 0, 25, 1},
                                           RateCase{-30000, -1001, 25, 1},
                                           RateCase{90'000'000, 1000, 25, 1}));

// A phone clip at 24 frames per second in the dark and 30 in daylight, whose average is
// 27: made at 29.97, its 30-frame stretch keeps its frames.
TEST_F(WorkerTest, VariableRateSourceIsMadeAtTheStandardRateOfItsFastestStretch) {
  auto times = FrameTimes(48, 0, 1e7 / 24);
  const auto fast = FrameTimes(60, 20'000'000, 1e7 / 30);
  times.insert(times.end(), fast.begin(), fast.end());
  factory.script.videoTimes = times;
  factory.script.durationHns = 40'000'000;
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 40, 0, 1'000'000);
  factory.script.detectedRate = {26905, 1000};  // the average
  factory.script.variableRatePeakFps = 30.0;
  job.video.frameRate = {0, 0};
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  ASSERT_EQ(factory.video.opens.size(), 1u);
  EXPECT_EQ(factory.video.opens[0].frameRate, (Rational{30000, 1001}));
  EXPECT_NE(job.note.find("frame rate varies"), std::string::npos) << job.note;
  const auto& shown = factory.video.encodedFrames;
  int lost = 0;
  for (int32_t frame = 48; frame < 108; ++frame) {
    lost += std::find(shown.begin(), shown.end(), frame) == shown.end() ? 1 : 0;
  }
  EXPECT_LE(lost, 1);
  for (int32_t frame = 0; frame < 48; ++frame) {
    EXPECT_NE(std::find(shown.begin(), shown.end(), frame), shown.end()) << frame;
  }
}

TEST_F(WorkerTest, RequestedRateIsNotDetected) {
  useOrdinarySource();
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.source.detectCalls, 0);
  EXPECT_EQ(factory.video.opens.at(0).frameRate.num, 25000);
}

TEST_F(WorkerTest, ProgressRisesFrom0To99ThenCompletesOnce) {
  useOrdinarySource();
  ASSERT_EQ(Run(), Ending::Completed);
  ASSERT_GT(sink.calls.size(), 50u);  // after every step
  EXPECT_EQ(sink.calls.front().first, 0);
  int previous = 0;
  for (size_t i = 0; i + 1 < sink.calls.size(); ++i) {
    const auto [percent, passes] = sink.calls[i];
    EXPECT_GE(percent, previous);
    EXPECT_LE(percent, 99);
    EXPECT_EQ(passes, 1);
    previous = percent;
  }
  EXPECT_GE(previous, 95);
  EXPECT_EQ(sink.calls.back().first, 100);
}

class WorkerEncodeResultTest : public WorkerTest, public ::testing::WithParamInterface<int> {};

TEST_P(WorkerEncodeResultTest, EmptyOrFailedEncodeWritesNoPacketButKeepsTheGrid) {
  useOrdinarySource();
  factory.video.encodeResult = GetParam();
  ASSERT_EQ(Run(), Ending::Completed);
  EXPECT_EQ(factory.video.encodedFrames.size(), 50u);
  std::vector<PacketRecord> video;
  for (const auto& p : factory.writer.packets) {
    if (p.stream == 0) video.push_back(p);
  }
  EXPECT_EQ(video.size(), GetParam() > 0 ? 50u : 0u);
  // The configuration is handed over once, before the first frame is written.
  EXPECT_TRUE(factory.writer.configSet[0]);
  EXPECT_EQ(factory.writer.configs[0].size(), 5u);
  for (const auto& p : video) EXPECT_TRUE(p.configBefore);
  if (!video.empty()) {
    EXPECT_TRUE(video.front().key);
  }
}

INSTANTIATE_TEST_SUITE_P(Results, WorkerEncodeResultTest, ::testing::Values(8, 0, -5));

}  // namespace
}  // namespace qm::test
