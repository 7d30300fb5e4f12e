// Which title a movie gets: the one asked for, the source's own, else its file name.
#include "engine/movie_title.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(MovieTitle, FirstNonEmptyOfRequestSourceTagAndFileName) {
  struct Case {
    const char* requested;
    const char* sourceTitle;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Holiday in Lisbon", "/v/clip.avi", "Holiday in Lisbon"},
      {"", "", "/v/Caf\xC3\xA9 \xC3\xA0 la plage.mkv", "Caf\xC3\xA9 \xC3\xA0 la plage"},
      {"", "  \n ", "/v/clip.avi", "clip"},
      {"", "", "/v/holiday.2019.mp4", "holiday.2019"},
      {"", "", "/v/no extension", "no extension"},
      {"Mine", "Holiday in Lisbon", "/v/clip.avi", "Mine"},
      {" ", "Holiday in Lisbon", "/v/clip.avi", "Holiday in Lisbon"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseMovieTitle(c.requested, c.sourceTitle, c.path), c.expected) << c.path;
  }
  // Long titles are cut here already, so that what the front ends show is what the movie
  // holds.
  EXPECT_EQ(ChooseMovieTitle("", std::string(70, 'x'), "/v/clip.avi"), std::string(60, 'x'));
}

}  // namespace
}  // namespace qm
