// What the PSP plays: its sample rates and the frame rates its formats allow.
#include <gtest/gtest.h>

#include "engine/worker_formats.h"

namespace qm {
namespace {

TEST(PspSampleRate, IsTheNearestPspRateAtOrBelowTheInputs) {
  const std::pair<uint32_t, int32_t> cases[] = {
      {8000, 24000},  {22050, 24000}, {24000, 24000}, {32000, 32000}, {44099, 32000},
      {44100, 44100}, {48000, 48000}, {88200, 48000}, {96000, 48000}, {192000, 48000},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(PspSampleRateFor(input), expected) << input;
}

struct RateCase {
  VideoCodec codec;
  int32_t num, den;          // the rate asked for
  int32_t wantNum, wantDen;  // the movie's rate
  bool noted;
};

TEST(PspFrameRate, HighRatesFallToThePspRateOfTheirFamily) {
  const RateCase cases[] = {
      {VideoCodec::H264, 120000, 1000, 30000, 1001, true},
      {VideoCodec::H264, 60000, 1001, 30000, 1001, true},
      {VideoCodec::H264, 60, 1, 30000, 1001, true},
      {VideoCodec::Mpeg4, 50, 1, 25000, 1000, true},
      {VideoCodec::H264, 100000, 1000, 25000, 1000, true},
      {VideoCodec::Mpeg4, 48000, 1001, 24000, 1001, true},
      // Rates the PSP plays stay as they are.
      {VideoCodec::H264, 30, 1, 30, 1, false},
      {VideoCodec::H264, 30000, 1001, 30000, 1001, false},
      {VideoCodec::Mpeg4, 25000, 1000, 25000, 1000, false},
      {VideoCodec::H264, 24000, 1001, 24000, 1001, false},
  };
  for (const RateCase& c : cases) {
    VideoSpec video;
    video.width = 368;
    video.height = 208;
    video.frameRate = {c.num, c.den};
    const std::string note = CapFrameRate(c.codec, video);
    EXPECT_EQ(video.frameRate, (Rational{c.wantNum, c.wantDen})) << c.num << "/" << c.den;
    EXPECT_EQ(!note.empty(), c.noted) << note;
  }
}

TEST(PspFrameRate, FollowsTheLevelAtThePictureSize) {
  // Level 1.3 allows 11880 macroblocks a second: 368 x 208 is 299 of them.
  EXPECT_DOUBLE_EQ(MaxFrameRate(VideoCodec::H264, 368, 208), 30.0);
  // A thin typed size of the first firmware's area stays at level 1.3 with 600 macroblocks.
  EXPECT_NEAR(MaxFrameRate(VideoCodec::H264, 8, 9600), 11880.0 / 600, 1e-9);
  // 480 x 272 is made at level 2.1, whose 19800 a second admit 30 pictures of 510.
  EXPECT_DOUBLE_EQ(MaxFrameRate(VideoCodec::H264, 480, 272), 30.0);
  EXPECT_DOUBLE_EQ(MaxFrameRate(VideoCodec::Mpeg4, 368, 208), 30.0);
  VideoSpec video;
  video.frameRate = {120, 1};
  video.width = 368;
  video.height = 208;
  EXPECT_EQ(CapFrameRate(VideoCodec::H264, video),
            "the input's 120 frames per second are more than the PSP plays at 368 x 208; the "
            "movie has 29.97 frames per second");
}

TEST(PspFrameRate, VariableRateKeepsUpWithItsFastestStretch) {
  struct Case {
    VideoCodec codec;
    int32_t width, height;
    double peakFps;
    int32_t wantNum, wantDen;
  };
  const Case cases[] = {
      {VideoCodec::H264, 368, 208, 30.0, 30000, 1001},  // a phone clip of 24 to 30
      {VideoCodec::Mpeg4, 368, 208, 29.97, 30000, 1001},
      {VideoCodec::H264, 368, 208, 26.0, 30000, 1001},
      {VideoCodec::H264, 368, 208, 25.0, 25000, 1000},
      {VideoCodec::Mpeg4, 368, 208, 24.0, 24000, 1001},
      {VideoCodec::H264, 368, 208, 12.0, 15000, 1000},
      // Faster than any: halved where a half is standard, else the fastest.
      {VideoCodec::H264, 368, 208, 60.0, 30000, 1001},
      {VideoCodec::H264, 368, 208, 50.0, 25000, 1000},
      {VideoCodec::Mpeg4, 368, 208, 48.0, 24000, 1001},
      // A thin picture whose level allows 19.8 pictures a second.
      {VideoCodec::H264, 8, 9600, 30.0, 15000, 1000},
  };
  for (const Case& c : cases) {
    VideoSpec video;
    video.width = c.width;
    video.height = c.height;
    const std::string note = StandardRateForVariable(c.codec, c.peakFps, video);
    EXPECT_EQ(video.frameRate, (Rational{c.wantNum, c.wantDen})) << c.peakFps;
    EXPECT_FALSE(note.empty());
  }
  VideoSpec video;
  video.width = 368;
  video.height = 208;
  EXPECT_EQ(StandardRateForVariable(VideoCodec::H264, 30.0, video),
            "the input's frame rate varies (up to 30 frames per second); the movie has 29.97 "
            "frames per second");
}

}  // namespace
}  // namespace qm
