#include "engine/output_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/media_fixtures.h"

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

std::string Content(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What is on disk is never overwritten: the claim takes the next name nobody has, also
// when another process took the first free one a moment earlier.
TEST(ClaimOutputFile, TakesTheNextNameThatNoFileHas) {
  test::TempDir dir;
  std::ofstream(dir.file("clip.mp4")) << "an older movie";
  std::ofstream(dir.file("CLIP-2.mp4")) << "another";  // one file on a FAT stick, not here
  ClaimedOutput first;
  ClaimedOutput second;
  JobFailure failure;
  ASSERT_TRUE(ClaimOutputFile(dir.file("clip.mp4"), first, failure)) << failure.detail;
  ASSERT_TRUE(ClaimOutputFile(dir.file("clip.mp4"), second, failure)) << failure.detail;
  EXPECT_EQ(first.path, dir.file("clip-2.mp4"));
  EXPECT_EQ(second.path, dir.file("clip-3.mp4"));
  EXPECT_NE(first.file, nullptr);
  EXPECT_EQ(Content(dir.file("clip.mp4")), "an older movie");
  EXPECT_EQ(Content(first.path), "");

  ClaimedOutput none;
  EXPECT_FALSE(ClaimOutputFile(dir.file("no-such-folder/clip.mp4"), none, failure));
  EXPECT_EQ(failure.code, FailureCode::OutputNotWritable);
  EXPECT_NE(failure.detail.find("No such file or directory"), std::string::npos) << failure.detail;
}

}  // namespace
}  // namespace qm
