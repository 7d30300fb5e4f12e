#include "decode/stream_choice.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <libavutil/display.h>
}

#include "decode/video_filter_graph.h"

namespace qm {
namespace {

TEST(SameLanguage, BibliographicTerminologyAndTwoLetterCodesMatchEachOther) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"fre", "fra", true},  {"fra", "fr", true},   {"FR", "fre", true},  {"ger", "deu", true},
      {"de", "ger", true},   {"chi", "zh", true},   {"zho", "chi", true}, {"eng", "en", true},
      {"eng", "fre", false}, {"de", "da", false},   {"xyz", "xyz", true}, {"xyz", "xy", false},
      {"", "", false},       {"und", "eng", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameLanguage(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(SubtitleChoice, FilesAreToldFromLanguagesAndTracks) {
  EXPECT_TRUE(IsSubtitleFileChoice("film.srt"));
  EXPECT_TRUE(IsSubtitleFileChoice("Film.ASS"));
  EXPECT_TRUE(IsSubtitleFileChoice("/data/subs/film"));
  EXPECT_FALSE(IsSubtitleFileChoice("eng"));
  EXPECT_FALSE(IsSubtitleFileChoice("2"));
  EXPECT_EQ(TrackNumberOf("2"), 2);
  EXPECT_EQ(TrackNumberOf("0"), 0);
  EXPECT_EQ(TrackNumberOf("2a"), 0);
  EXPECT_EQ(TrackNumberOf("99999999999"), 0);
}

// Only plain-text subtitle files get the small-screen style; .ass/.ssa keep their own,
// however their names are spelt.
TEST(SubtitleChoice, SubtitleFilesWithTheirOwnStylesKeepThem) {
  struct ContextFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
  };
  const std::unique_ptr<AVFormatContext, ContextFreer> format(avformat_alloc_context());
  ASSERT_NE(format, nullptr);
  AVStream* video = avformat_new_stream(format.get(), nullptr);
  ASSERT_NE(video, nullptr);
  const struct {
    const char* file;
    bool styled;
  } cases[] = {{"subs/film.srt", true},
               {"subs/film.VTT", true},
               {"subs/film.ass", false},
               {"subs/Film.Ass", false},
               {"subs/film.SSA", false}};
  for (const auto& c : cases) {
    SourceOptions options;
    options.subtitles = c.file;
    PictureFixes fixes;
    std::string note;
    std::string error;
    ASSERT_TRUE(PlanPictureFixes(format.get(), video, "film.mkv", options, fixes, note, error));
    EXPECT_EQ(fixes.subtitleFile, c.file);
    EXPECT_EQ(fixes.subtitleStyle, c.styled) << c.file;
  }
}

// The turn a player applies for each stored display matrix.
TEST(RotationFixes, FollowTheDisplayMatrixAsAPlayerDoes) {
  struct Case {
    double clockwise;  // the turn the matrix describes
    bool mirrored;     // a horizontal flip in the matrix
    const char* transpose;
    bool hflip;
    bool vflip;
  } cases[] = {
      {0, false, "", false, false},
      {-90, false, "cclock", false, false},
      {180, false, "", true, true},
      {90, false, "clock", false, false},
      {-90, true, "clock_flip", false, false},
      {0, true, "", true, false},
  };
  for (const Case& c : cases) {
    int32_t matrix[9];
    av_display_rotation_set(matrix, c.clockwise);
    if (c.mirrored) av_display_matrix_flip(matrix, 1, 0);
    PictureFixes fixes;
    AddRotationFixes(matrix, fixes);
    const std::string where = std::to_string(c.clockwise) + (c.mirrored ? " mirrored" : "");
    EXPECT_EQ(fixes.transpose, c.transpose) << where;
    EXPECT_EQ(fixes.hflip, c.hflip) << where;
    EXPECT_EQ(fixes.vflip, c.vflip) << where;
  }
}

}  // namespace
}  // namespace qm
