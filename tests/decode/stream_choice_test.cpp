/*
 * Checks the stream choice helpers against tables of cases: language-code matching, telling a
 * subtitle file from a language or track number, which subtitle files get the small-screen style,
 * what "forced" picks, and which transpose and flip steps a display matrix becomes. Inputs are
 * built in memory, either as empty libavformat contexts with streams described by hand or as
 * matrices set through libavutil, so no media file is opened.
 */
#include "decode/stream_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/display.h>
}

#include "decode/video_filter_graph.h"

namespace qm {
namespace {

// Expected: bibliographic (fre, ger, chi), terminology (fra, deu, zho) and two-letter codes of one
// language all match, letter case is ignored ("FR" against "fre"), an unknown code matches only
// itself, and neither two empty codes nor "und" against a real code count as the same.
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
  // A known extension in any letter case makes the choice a file, and so does a path without one;
  // a language code or a number does not.
  EXPECT_TRUE(IsSubtitleFileChoice("film.srt"));
  EXPECT_TRUE(IsSubtitleFileChoice("Film.ASS"));
  EXPECT_TRUE(IsSubtitleFileChoice("/data/subs/film"));
  EXPECT_FALSE(IsSubtitleFileChoice("eng"));
  EXPECT_FALSE(IsSubtitleFileChoice("2"));
  // Only all-digit text gives its number; trailing letters or a value out of range give 0, the
  // same result as "0" itself.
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
  // A bare stream with no codec parameters stands for the video, and planning must still succeed
  // with it.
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
    // The path passes through unchanged; only the style flag depends on the extension.
    EXPECT_EQ(fixes.subtitleFile, c.file);
    EXPECT_EQ(fixes.subtitleStyle, c.styled) << c.file;
  }
}

// Under "forced": a track flagged forced wins; else the forced subpictures of a disc track,
// chosen by the sound's language, then the default flag, then order.
TEST(SubtitleChoice, ForcedFindsAFlaggedTrackElseADiscTracksForcedSubpictures) {
  struct ContextFreer {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
  };
  struct Track {
    AVCodecID codec;
    const char* language;
    int disposition;
  };
  // DVD and PGS tracks offer forced subpictures; DVB and SubRip tracks are picked only when
  // flagged forced, as the last two rows expect.
  const Track kDvdEng{AV_CODEC_ID_DVD_SUBTITLE, "eng", 0};
  const Track kDvdFre{AV_CODEC_ID_DVD_SUBTITLE, "fre", 0};
  const Track kDvdDefault{AV_CODEC_ID_DVD_SUBTITLE, "spa", AV_DISPOSITION_DEFAULT};
  const Track kPgsGer{AV_CODEC_ID_HDMV_PGS_SUBTITLE, "ger", 0};
  const Track kDvb{AV_CODEC_ID_DVB_SUBTITLE, "eng", 0};
  const Track kSrtForced{AV_CODEC_ID_SUBRIP, "eng", AV_DISPOSITION_FORCED};
  const Track kSrt{AV_CODEC_ID_SUBRIP, "fre", 0};
  const struct {
    const char* name;
    std::vector<Track> tracks;  // after one video and one sound stream
    const char* soundLanguage;
    int chosen;  // position among the subtitle tracks; -1 = none
    bool forcedOnly;
  } cases[] = {
      {"flagged track wins", {kDvdFre, kSrtForced}, "fre", 1, false},
      {"disc track in the sound's language", {kDvdEng, kDvdFre, kDvdDefault}, "fra", 1, true},
      {"else the default one", {kDvdEng, kDvdDefault}, "ita", 1, true},
      {"else the first", {kSrt, kPgsGer, kDvdEng}, "", 1, true},
      {"DVB carries no forced marks", {kDvb}, "eng", -1, false},
      {"text tracks only when flagged", {kSrt}, "fre", -1, false},
  };
  // In "else the first", the unflagged SubRip track at position 0 is no candidate, and with no
  // sound language and no default flag the first disc track, PGS at position 1, wins.
  for (const auto& c : cases) {
    // A fresh context per case restarts stream indices at 0.
    const std::unique_ptr<AVFormatContext, ContextFreer> format(avformat_alloc_context());
    ASSERT_NE(format, nullptr);
    // Video at index 0 and sound at index 1 put subtitle track n at stream index n + 2, which the
    // index check expects.
    avformat_new_stream(format.get(), nullptr)->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    avformat_new_stream(format.get(), nullptr)->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    for (const Track& track : c.tracks) {
      AVStream* stream = avformat_new_stream(format.get(), nullptr);
      stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      stream->codecpar->codec_id = track.codec;
      stream->disposition = track.disposition;
      av_dict_set(&stream->metadata, "language", track.language, 0);
    }
    // In "disc track in the sound's language" the sound says "fra" and the chosen track "fre", so
    // the codes must match as in the first test.
    const SubtitlePick pick = PickSubtitles(format.get(), "forced", c.soundLanguage);
    EXPECT_EQ(pick.kind, c.chosen < 0 ? SubtitlePick::Kind::None : SubtitlePick::Kind::Stream)
        << c.name;
    EXPECT_EQ(pick.subtitleNumber, c.chosen) << c.name;
    EXPECT_EQ(pick.index, c.chosen < 0 ? -1 : c.chosen + 2) << c.name;
    // forcedOnly is expected only when a disc track is chosen for its forced subpictures; a track
    // flagged forced is shown whole.
    EXPECT_EQ(pick.forcedOnly, c.forcedOnly) << c.name;
    EXPECT_EQ(pick.note, "") << c.name;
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
    // The mirror is a horizontal flip applied on top of the turn already in the matrix.
    if (c.mirrored) av_display_matrix_flip(matrix, 1, 0);
    PictureFixes fixes;
    // Expected: a half turn becomes both flips rather than a transpose, a mirrored quarter turn
    // folds into the single "clock_flip" transpose, and a mirror alone is just hflip.
    AddRotationFixes(matrix, fixes);
    const std::string where = std::to_string(c.clockwise) + (c.mirrored ? " mirrored" : "");
    EXPECT_EQ(fixes.transpose, c.transpose) << where;
    EXPECT_EQ(fixes.hflip, c.hflip) << where;
    EXPECT_EQ(fixes.vflip, c.vflip) << where;
  }
}

}  // namespace
}  // namespace qm
