// The level each picture size is made for and announced at.
#include "mp4/video_level.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(VideoLevel, FirstFirmwareSizesKeepTheirLevelFullScreenRises) {
  struct Case {
    int width;
    int height;
    int h264;
    int mpeg4;
  };
  const Case cases[] = {
      {160, 120, 13, 3}, {368, 208, 13, 3}, {320, 240, 13, 3},
      {8, 9600, 13, 3},   // a typed shape of the first firmware's area stays as it was
      {480, 272, 21, 4},  // 510 macroblocks: H.264 level 2.1, Simple Profile level 4a
      {720, 576, 30, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VideoLevelFor(VideoCodec::H264, c.width, c.height), c.h264)
        << c.width << "x" << c.height;
    EXPECT_EQ(VideoLevelFor(VideoCodec::Mpeg4, c.width, c.height), c.mpeg4)
        << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace qm
