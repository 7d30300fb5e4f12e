// Which picture becomes the thumbnail: the choice itself, and the worker that feeds it.
#include "engine/thumbnail_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "worker_fixture.h"

namespace qm::test {
namespace {

constexpr int64_t kSecond = 10'000'000;

struct Look {
  int64_t timeHns;
  double spread;
};

struct ChoiceCase {
  const char* name;
  int64_t durationHns;
  std::vector<Look> looks;  // in order; only those the choice wants are offered
  int kept;                 // index in `looks` of the picture kept last; -1 = none
  bool settled;
};

TEST(ThumbnailChoice, KeepsTheFirstRecognisablePictureAFewSecondsInElseTheBestSoFar) {
  const ChoiceCase cases[] = {
      {"flash then picture", 60 * kSecond, {{0, 0}, {kSecond, 1}, {3 * kSecond, 40}}, 2, true},
      {"a picture early is not the choice yet",
       60 * kSecond,
       {{0, 30}, {kSecond, 45}, {3 * kSecond, 20}},
       2,
       true},
      {"uniform after the start keeps the best so far",
       60 * kSecond,
       {{0, 2}, {kSecond, 8}, {3 * kSecond, 3}},
       1,
       false},
      {"a short clip is judged by its first third", 3 * kSecond, {{0, 0}, {kSecond, 12}}, 1, true},
      {"unknown duration", 0, {{0, 0}, {2 * kSecond, 30}, {3 * kSecond, 30}}, 2, true},
      {"a picture that could not be looked at",
       60 * kSecond,
       {{0, -1}, {3 * kSecond, -1}},
       -1,
       false},
      {"nothing recognisable for a minute", 0, {{0, 1}, {63 * kSecond, 0}}, 0, true},
  };
  for (const ChoiceCase& c : cases) {
    ThumbnailChoice choice(c.durationHns);
    int kept = -1;
    for (size_t i = 0; i < c.looks.size(); ++i) {
      ASSERT_TRUE(choice.wants(c.looks[i].timeHns)) << c.name << ", look " << i;
      if (choice.consider(c.looks[i].timeHns, c.looks[i].spread)) kept = static_cast<int>(i);
    }
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(choice.settled(), c.settled) << c.name;
    if (choice.settled()) {
      EXPECT_FALSE(choice.wants(INT64_MAX)) << c.name;
    }
  }
}

TEST(ThumbnailChoice, LooksEveryHalfSecond) {
  ThumbnailChoice choice(60 * kSecond);
  EXPECT_TRUE(choice.wants(-kSecond)) << "the first picture, whatever its time";
  choice.consider(0, 0);
  EXPECT_FALSE(choice.wants(kSecond / 4));
  EXPECT_TRUE(choice.wants(kSecond / 2));
}

// The fake source's frames carry their number; the thumbnail writer says how much each shows.
struct WorkerThumbnailCase {
  const char* name;
  int frames;                   // 25 a second
  double (*spreadOf)(int32_t);  // by frame number
  int32_t kept;                 // the frame written; -1 = no thumbnail
};

class WorkerThumbnailTest : public WorkerTest,
                            public ::testing::WithParamInterface<WorkerThumbnailCase> {};

TEST_P(WorkerThumbnailTest, WritesTheChosenPictureOnceTheMovieIsFinished) {
  const WorkerThumbnailCase& c = GetParam();
  factory.script.durationHns = c.frames * 400'000LL;
  factory.script.videoTimes = FrameTimes(c.frames, 0, 400'000);
  factory.script.audioChunks =
      AudioChunks(factory.script.audioType, (c.frames + 3) / 4, 0, 1'000'000);
  factory.thumbnail.spreadOf = c.spreadOf;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  if (c.kept < 0) {
    EXPECT_TRUE(factory.thumbnail.writes.empty());
    return;
  }
  ASSERT_EQ(factory.thumbnail.writes.size(), 1u);
  EXPECT_EQ(factory.thumbnail.writes[0].first, outputPath);
  EXPECT_EQ(factory.thumbnail.writes[0].second, c.kept);
  // Looked at every half second, not at every picture.
  EXPECT_LE(factory.thumbnail.taken.size(), static_cast<size_t>(c.frames / 12 + 1));
}

const WorkerThumbnailCase kWorkerThumbnailCases[] = {
    // 10 s: the choice is made from 3 s on, among the pictures looked at every half second.
    {"recognisable_from_the_start", 250, [](int32_t) { return 40.0; }, 75},
    {"black_for_five_seconds", 250, [](int32_t n) { return n < 125 ? 0.5 : 40.0; }, 125},
    {"never_recognisable", 250, [](int32_t n) { return n == 50 ? 6.0 : 1.0; }, 50},
    // One picture: it is the thumbnail, whatever it shows.
    {"one_frame", 1, [](int32_t) { return 0.0; }, 0},
    {"no_picture_can_be_scaled", 50, [](int32_t) { return -1.0; }, -1},
};
INSTANTIATE_TEST_SUITE_P(Pictures, WorkerThumbnailTest, ::testing::ValuesIn(kWorkerThumbnailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkerTest, ThumbnailFramesAPortraitPictureInItsOwnShape) {
  useOrdinarySource();
  factory.script.videoType = Yv12(16, 32);            // 1:2, square pixels
  job.video.sourceAspect = AspectChoice::FromSource;  // the picture's own shape
  ASSERT_EQ(Run(), Ending::Completed);
  // 1:2 inside 4:3 fills 60 of the 160 columns.
  EXPECT_EQ(factory.thumbnail.bars.left, 50);
  EXPECT_EQ(factory.thumbnail.bars.right, 50);
  EXPECT_EQ(factory.thumbnail.bars.top + factory.thumbnail.bars.bottom, 0);
}

TEST_F(WorkerTest, PicturesTheThumbnailCannotScaleStillMakeAMovie) {
  useOrdinarySource();
  factory.thumbnail.prepareResult = false;
  ASSERT_EQ(Run(), Ending::Completed) << job.failure.reason;
  EXPECT_TRUE(outputExists());
  EXPECT_TRUE(factory.thumbnail.writes.empty());
}

}  // namespace
}  // namespace qm::test
