#include "engine/output_names.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(OutputNamer, GivesEveryInputOfARunItsOwnMovieName) {
  OutputNamer namer;
  EXPECT_EQ(namer.next("/videos/clip.avi"), "clip.mp4");
  EXPECT_EQ(namer.next("/other/clip.mkv"), "clip-2.mp4");
  EXPECT_EQ(namer.next("clip"), "clip-3.mp4");
  EXPECT_EQ(namer.next("/videos/film.tar.gz"), "film.tar.mp4");
  EXPECT_EQ(namer.next("/videos/holiday.vob"), "holiday.mp4");
  EXPECT_EQ(namer.next("/videos/HOLIDAY.avi"), "HOLIDAY-2.mp4");  // one file on a FAT stick
}

TEST(OutputNames, FreeNameSkipsEveryTakenNumber) {
  EXPECT_EQ(FreeMovieName("clip.mp4", {}), "clip.mp4");
  EXPECT_EQ(FreeMovieName("Clip.mp4", {"clip.mp4", "clip-2.mp4"}), "Clip-3.mp4");
  EXPECT_EQ(MovieNameFor("/a.b/clip"), "clip.mp4");
  EXPECT_EQ(MovieNameFor(".hidden"), ".hidden.mp4");
}

}  // namespace
}  // namespace qm
