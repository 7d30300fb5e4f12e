#include "settings/psp_layout.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PspLayout, FolderAndMovieNamesOfEachCodec) {
  struct Case {
    VideoCodec codec;
    int number;
    const char* folder;
    const char* movie;
  };
  for (const Case& c : {Case{VideoCodec::Mpeg4, 1, "100MNV01", "M4V00001.MP4"},
                        Case{VideoCodec::Mpeg4, 7, "100MNV01", "M4V00007.MP4"},
                        Case{VideoCodec::H264, 12345, "100ANV01", "MAQ12345.MP4"},
                        Case{VideoCodec::H264, 99999, "100ANV01", "MAQ99999.MP4"},
                        // Never more digits than the player reads, nor a number below one.
                        Case{VideoCodec::Mpeg4, 100000, "100MNV01", "M4V99999.MP4"},
                        Case{VideoCodec::H264, -3, "100ANV01", "MAQ00001.MP4"}}) {
    EXPECT_STREQ(PspFolderName(c.codec), c.folder) << c.number;
    EXPECT_EQ(PspMovieName(c.codec, c.number), c.movie) << c.number;
  }
  // A stored integer reaches the same folder as the enum it stands for (2 plays as H.264).
  EXPECT_STREQ(PspFolderName(VideoCodecFromInt(0)), "100ANV01");
  EXPECT_STREQ(PspFolderName(VideoCodecFromInt(1)), "100MNV01");
  EXPECT_STREQ(PspFolderName(VideoCodecFromInt(2)), "100ANV01");
  EXPECT_STREQ(kPspRootFolder, "MP_ROOT");
}

TEST(PspLayout, ThumbnailLiesBesideTheMovie) {
  struct Case {
    const char* movie;
    const char* thumbnail;
  };
  for (const Case& c :
       {Case{"/out/100MNV01/clip.mp4", "/out/100MNV01/clip.THM"},
        Case{"/stick/MP_ROOT/100ANV01/MAQ00012.MP4", "/stick/MP_ROOT/100ANV01/MAQ00012.THM"},
        Case{"/out/a.b.mp4", "/out/a.b.THM"}, Case{"clip.x.MP4", "clip.x.THM"},
        // A dot in a folder's name is no extension of the movie's.
        Case{"/out/my.movies/clip", "/out/my.movies/clip.THM"},
        Case{"/out/a.b/clip", "/out/a.b/clip.THM"}, Case{"clip", "clip.THM"}}) {
    EXPECT_EQ(ThumbnailPathOf(c.movie), c.thumbnail) << c.movie;
  }
}

}  // namespace
}  // namespace qm
