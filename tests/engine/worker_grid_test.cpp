// The frame-rate grid: which source picture each output frame shows, end padding,
// the frame rate the movie is made at, and progress.
#include <algorithm>
#include <map>

#include "worker_fixture.h"

namespace qm::test {
namespace {

struct GridCase {
  const char* name;
  int frames;
  int64_t firstHns;
  double periodHns;
  int64_t durationHns;
  int32_t fpsNum, fpsDen;
  void (*check)(const std::vector<int32_t>& shown, int sourceFrames);
};

std::map<int32_t, int> TimesShown(const std::vector<int32_t>& shown) {
  std::map<int32_t, int> times;
  for (int32_t frame : shown) ++times[frame];
  return times;
}

const GridCase kGridCases[] = {
    {"25_to_29_97", 50, 0, 400'000, 20'000'000, 30000, 1001,
     [](const std::vector<int32_t>& shown, int sourceFrames) {
       const auto times = TimesShown(shown);
       ASSERT_EQ(static_cast<int>(times.size()), sourceFrames);
       for (const auto& [frame, count] : times) {
         EXPECT_TRUE(count == 1 || count == 2) << "frame " << frame << " shown " << count;
       }
       // About five frames per second more than the source's 25.
       EXPECT_EQ(shown.size(), 59u);
     }},
    {"29_97_to_23_976", 60, 0, 1001e7 / 30000, 20'020'000, 24000, 1001,
     [](const std::vector<int32_t>& shown, int sourceFrames) {
       const auto times = TimesShown(shown);
       std::vector<int32_t> dropped;
       for (int32_t frame = 0; frame < sourceFrames; ++frame) {
         if (!times.count(frame)) dropped.push_back(frame);
       }
       for (const auto& [frame, count] : times) EXPECT_EQ(count, 1) << "frame " << frame;
       ASSERT_EQ(dropped.size(), 12u);  // one in five
       for (int32_t frame : dropped) EXPECT_EQ(frame % 5, 1) << "frame " << frame;
     }},
    {"first_frame_at_half_a_second", 38, 5'000'000, 400'000, 20'000'000, 25000, 1000,
     [](const std::vector<int32_t>& shown, int) {
       // Grid times 0 .. 0.48 s show the first picture: no output frame is empty.
       ASSERT_GT(shown.size(), 14u);
       EXPECT_EQ(std::count(shown.begin(), shown.begin() + 13, 0), 13);
       EXPECT_EQ(shown[13], 1);
       EXPECT_EQ(shown.size(), 50u);
     }},
    {"frames_stamped_before_zero", 52, -800'000, 400'000, 20'000'000, 25000, 1000,
     [](const std::vector<int32_t>& shown, int) {
       // Read and converted, never encoded.
       EXPECT_EQ(shown.front(), 2);
       EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](int32_t f) { return f < 2; }), 0);
       EXPECT_EQ(shown.size(), 50u);
     }},
    {"same_rate", 50, 0, 400'000, 20'000'000, 25000, 1000,
     [](const std::vector<int32_t>& shown, int sourceFrames) {
       ASSERT_EQ(static_cast<int>(shown.size()), sourceFrames);
       for (int32_t i = 0; i < sourceFrames; ++i) EXPECT_EQ(shown[i], i);
     }},
};

void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkerGridTest : public WorkerTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(WorkerGridTest, ShowsEachGridTimeTheFirstPictureAtOrAfterIt) {
  const GridCase& c = GetParam();
  factory.script.durationHns = c.durationHns;
  factory.script.videoTimes = FrameTimes(c.frames, c.firstHns, c.periodHns);
  factory.script.audioChunks = AudioChunks(factory.script.audioType, 20, 0, 1'000'000);
  job.video.frameRate = {c.fpsNum, c.fpsDen};

  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  const auto& shown = factory.video.encodedFrames;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  c.check(shown, c.frames);
  // Every source picture is converted once, dropped or not: nothing is re-scaled.
  EXPECT_EQ(factory.converter.converts, c.frames);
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
