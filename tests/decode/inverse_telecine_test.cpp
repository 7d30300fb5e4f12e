// Telecined film read from the file: the film's own pictures at its own rate, and video
// left as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "decode/ffmpeg_media_source.h"
#include "media_clips.h"
#include "support/film_clips.h"

namespace qm {
namespace {

// Times here are in 100-nanosecond units: 10^7 × 1001 / 24000 is 417083.33, kept as 417083.
constexpr int64_t kFilmPictureHns = 417083;    // 1001/24000 s
// 10^7 × 1001 / 30000 is 333666.67, kept as 333667, the step reported when the stored pictures are
// left as they are.
constexpr int64_t kStoredPictureHns = 333667;  // 1001/30000 s
constexpr int kFilmPictures = 48;              // two seconds

// Clips live in one folder for the whole suite, so each is made once, while every test gets its
// own source.
class InverseTelecineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { clips_ = std::make_unique<test::ClipFolder>(); }
  static void TearDownTestSuite() { clips_.reset(); }

  // The telecined clip is made only when its file is missing; a failed make is recorded but the
  // path is still returned, so the open that follows fails too.
  static std::string hardFilm() {
    const std::string path = clips_->path("hard.mpg");
    if (!std::filesystem::exists(path)) {
      EXPECT_TRUE(test::MakeHardTelecinedFilm(path, kFilmPictures, 2));
    }
    return path;
  }
  static std::string softFilm() {
    const std::string path = clips_->path("soft.mpg");
    if (!std::filesystem::exists(path)) {
      EXPECT_TRUE(test::MakeSoftTelecinedFilm(path, kFilmPictures));
    }
    return path;
  }
  // Pictures at 60000/1001 are woven two at a time into top-field-first frames, so the two fields
  // of each stored picture come from different moments and neither repeats: about 60 pictures in 2
  // s.
  static std::string video() {
    return clips_->make("video.mpg",
                        "-f lavfi -i testsrc2=s=720x480:r=60000/1001:d=2 -f lavfi -i sine=d=2 "
                        "-vf tinterlace=mode=interleave_top,setfield=tff -c:v mpeg2video "
                        "-flags +ilme+ildct -top 1 -b:v 8M -c:a mp2 -f vob");
  }

  // Opens `path` with the choice and reads every picture's start time.
  std::vector<int64_t> pictureTimes(const std::string& path, InverseTelecineMode mode) {
    SourceOptions options;
    options.inverseTelecine = mode;
    source.setOptions(options);
    EXPECT_TRUE(source.open(path.c_str())) << source.lastError();
    std::vector<int64_t> times;
    SamplePtr sample;
    while (source.readVideo(sample) == SampleRead::Sample) times.push_back(sample->startTimeHns());
    return times;
  }

  FfmpegMediaSource source;
  static std::unique_ptr<test::ClipFolder> clips_;
};

std::unique_ptr<test::ClipFolder> InverseTelecineTest::clips_;

// Every step between two pictures is one film picture, give or take a tick of the
// stream's 90 kHz clock.
void ExpectFilmSteps(const std::vector<int64_t>& times, const char* what) {
  // One tick of 90 kHz is 10^7 / 90000 ≈ 111.1 units, hence the margin of 112.
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], kFilmPictureHns, 112) << what << ", picture " << i;
  }
}

TEST_F(InverseTelecineTest, TelecinedFilmComesOutAtTheFilmsRate) {
  struct Case {
    const char* name;
    std::string (*clip)();
  };
  for (const Case& c : {Case{"hard", &hardFilm}, Case{"soft", &softFilm}}) {
    const std::vector<int64_t> times = pictureTimes(c.clip(), InverseTelecineMode::Auto);
    EXPECT_EQ(source.videoType().avgTimePerFrameHns, kFilmPictureHns) << c.name;
    // The pictures cut from the pattern's start may lose the film picture they belonged to.
    EXPECT_NEAR(static_cast<double>(times.size()), kFilmPictures, 2) << c.name;
    ExpectFilmSteps(times, c.name);
    EXPECT_STREQ(source.note(), "") << c.name;
    source.close();
  }
}

TEST_F(InverseTelecineTest, VideoAndTheUsersOffKeepTheStoredPictures) {
  const std::vector<int64_t> film = pictureTimes(hardFilm(), InverseTelecineMode::Off);
  EXPECT_EQ(source.videoType().avgTimePerFrameHns, kStoredPictureHns);
  // 48 film pictures telecined four into five become 60 stored pictures, all kept when the choice
  // is off.
  EXPECT_NEAR(static_cast<double>(film.size()), kFilmPictures * 5 / 4, 2);
  source.close();
  const std::vector<int64_t> interlaced = pictureTimes(video(), InverseTelecineMode::Auto);
  EXPECT_EQ(source.videoType().avgTimePerFrameHns, kStoredPictureHns) << "video is no film";
  EXPECT_NEAR(static_cast<double>(interlaced.size()), 60, 2);
}

TEST_F(InverseTelecineTest, OnForAStreamThatCannotBeTelecinedSaysSo) {
  const std::string path =
      clips_->make("pal.mpg",
                   "-f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi -i sine=d=1 -c:v mpeg2video "
                   "-c:a mp2 -f vob");
  const std::vector<int64_t> times = pictureTimes(path, InverseTelecineMode::On);
  // 25 pictures per second are 400000 units each; all 25 of the one-second clip come through, and
  // the note must name inverse telecine.
  EXPECT_EQ(source.videoType().avgTimePerFrameHns, 400000);
  EXPECT_EQ(times.size(), 25u);
  EXPECT_NE(std::string(source.note()).find("inverse telecine"), std::string::npos)
      << source.note();
}

}  // namespace
}  // namespace qm
