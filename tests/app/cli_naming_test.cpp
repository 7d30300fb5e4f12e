/*
 * Checks that one OutputNamer gives .mp4 names from the input's base name and adds -2, -3 when a
 * base name repeats, whatever its folder or extension.
 */
#include "app/cli_naming.h"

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
}

}  // namespace
}  // namespace qm
