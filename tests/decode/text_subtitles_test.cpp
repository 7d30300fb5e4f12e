// A text subtitle track is read once into a bounded copy: what it holds beyond the limits
// is left out with a note, sizes beyond the screen are clamped, and the copy lives exactly
// as long as the picture fixes that point at it.
#include "decode/text_subtitles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/media_fixtures.h"

namespace qm {
namespace {

using Limits = TextSubtitleLimits;

// Formats milliseconds as HH:MM:SS,mmm; for example 3723004 gives 01:02:03,004.
std::string SrtTime(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

// An .srt of `count` cues; cue i runs as `times(i)` says and reads `text(i)`.
std::string Srt(int count, const std::function<std::pair<int64_t, int64_t>(int)>& times,
                const std::function<std::string(int)>& text) {
  std::string srt;
  for (int i = 0; i < count; ++i) {
    // Cues are numbered from 1 and each is followed by a blank line.
    const auto [start, end] = times(i);
    srt += std::to_string(i + 1) + "\n" + SrtTime(start) + " --> " + SrtTime(end) + "\n" + text(i) +
           "\n\n";
  }
  return srt;
}

// A 384x288 script whose Default style has font size 5000, far above the 288-line height, so the
// clamping test can expect the style itself to shrink.
const std::string kAssHeader =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,5000,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,"
    "100,100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// The outcome of bounding one file, with the copy read back and the number of its events.
struct Bounded {
  bool ok = false;
  std::string error;
  std::string note;
  std::string copy;  // the copy's content
  size_t dialogues = 0;
};

// Runs the bounding with an empty interrupt callback and, when it succeeds, reads the copy the
// fixes now point at.
Bounded BoundFile(const std::string& path, const std::string& charset = {}) {
  PictureFixes fixes;
  fixes.subtitleFile = path;
  Bounded result;
  result.ok = BoundTextSubtitles(fixes, charset, AVIOInterruptCB{}, result.note, result.error);
  if (!result.ok) return result;
  EXPECT_NE(fixes.subtitleFile, path) << "the fixes point at the copy";
  EXPECT_NE(fixes.subtitleCopy, nullptr);
  std::ifstream in(fixes.subtitleFile, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  result.copy = content.str();
  // Counts lines starting with "Dialogue: "; .srt input is expected to come out with such lines
  // too, as the counts in the tests show.
  for (size_t at = result.copy.find("\nDialogue: "); at != std::string::npos;
       at = result.copy.find("\nDialogue: ", at + 1)) {
    ++result.dialogues;
  }
  return result;
}

// Each test gets its own temporary directory; write stores the content there and returns its path.
class TextSubtitles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = dir_.file(name);
    test::WriteBytes(path, std::vector<uint8_t>(content.begin(), content.end()));
    return path;
  }
  test::TempDir dir_;
};

TEST_F(TextSubtitles, WhatGoesBeyondTheLimitsIsLeftOutWithANote) {
  // Cue i runs from i * spacing for length milliseconds; a spacing of 0 makes every cue show at
  // once.
  const auto every = [](int64_t spacing, int64_t length) {
    return [=](int i) { return std::pair<int64_t, int64_t>{i * spacing, i * spacing + length}; };
  };
  const auto words = [](int i) { return "Line " + std::to_string(i); };
  const struct {
    const char* name;
    std::string content;
    size_t dialogues;
    const char* note;  // a part of it
  } cases[] = {
      {"an ordinary film", Srt(3, every(2000, 1500), words), 3, ""},
      {"100,000 cues at once", Srt(100'000, every(0, 4000), words), Limits::kMaxEventsShown,
       "99936 subtitle events left out: at most 64 events"},
      {"a line of a megabyte",
       Srt(2, every(2000, 1500), [](int i) { return i == 0 ? std::string(1 << 20, 'w') : "ok"; }),
       1, "1 subtitle event longer than 4096 characters left out"},
      {"more events than a track may hold", Srt(Limits::kMaxEvents + 5, every(10, 10), words),
       Limits::kMaxEvents, "only the first 100000 subtitle events"},
      {"screenfuls of text at once",
       Srt(8, every(0, 4000), [](int i) { return std::to_string(i) + std::string(2000, 'w'); }), 2,
       "6 subtitle events left out"},
  };
  for (const auto& c : cases) {
    const Bounded bounded = BoundFile(write("cues.srt", c.content));
    ASSERT_TRUE(bounded.ok) << c.name << ": " << bounded.error;
    EXPECT_EQ(bounded.dialogues, c.dialogues) << c.name;
    // An empty expected note demands an empty note; otherwise only a part is matched, so the note
    // may say more.
    if (*c.note == '\0') {
      EXPECT_EQ(bounded.note, "") << c.name;
    } else {
      EXPECT_NE(bounded.note.find(c.note), std::string::npos) << c.name << ": " << bounded.note;
    }
  }
}

TEST_F(TextSubtitles, SizesBeyondTheScreenAreDrawnSmaller) {
  // Expected in the copy: \fs3000 becomes 288, \blur100 becomes 20, \bord500 becomes 28.8,
  // \fscx9000 becomes 300 even inside \t, and the relative \fs+50 becomes +0, while \fs20 is left
  // alone.
  const std::string path =
      write("signs.ass", kAssHeader +
                             "Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,"
                             "{\\fs3000\\blur100\\bord500\\t(\\fscx9000)}Big{\\fs+50}ger\n"
                             "Dialogue: 0,0:00:02.00,0:00:03.00,Default,,0,0,0,,{\\fs20}plain\n");
  const Bounded bounded = BoundFile(path);
  ASSERT_TRUE(bounded.ok) << bounded.error;
  EXPECT_NE(bounded.copy.find("Style: Default,DejaVu Sans,288,"), std::string::npos)
      << "a font no taller than the script's 288 lines";
  EXPECT_NE(bounded.copy.find("{\\fs288\\blur20\\bord28.8\\t(\\fscx300)}Big{\\fs+0}ger"),
            std::string::npos)
      << bounded.copy;
  EXPECT_NE(bounded.copy.find("{\\fs20}plain"), std::string::npos) << "ordinary sizes stay";
  EXPECT_NE(bounded.note.find("are drawn smaller"), std::string::npos) << bounded.note;
}

TEST_F(TextSubtitles, ManyScreenfulsAtOnceAreLeftOut) {
  // Each event a glyph the height of the screen: about two screenfuls with its border.
  std::string ass = kAssHeader;
  for (int i = 0; i < 10; ++i) {
    ass += "Dialogue: " + std::to_string(i) +
           ",0:00:00.00,0:00:04.00,Default,,0,0,0,,{\\fs288\\bord28}WW\n";
  }
  const Bounded bounded = BoundFile(write("screens.ass", ass));
  ASSERT_TRUE(bounded.ok) << bounded.error;
  // Only bounds are checked: at least one event is kept and not all ten.
  EXPECT_GE(bounded.dialogues, 1u);
  EXPECT_LT(bounded.dialogues, 10u);
  EXPECT_NE(bounded.note.find("screenfuls are shown at once"), std::string::npos) << bounded.note;
}

TEST_F(TextSubtitles, FilesThatCannotBeReadFailWithAReason) {
  const std::string large = dir_.file("large.srt");
  {
    std::FILE* file = std::fopen(large.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // ftruncate makes a file one byte over the limit without writing its content, so the size must
    // be refused before reading.
    ASSERT_EQ(ftruncate(fileno(file), Limits::kMaxFileBytes + 1), 0);
    std::fclose(file);
  }
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"missing", dir_.file("missing.srt"), "the subtitles cannot be read (No such file"},
      {"too large", large, "the subtitle file is larger than 32 MB"},
      {"not subtitles", write("noise.srt", std::string("\x00\xff\x13\x37\x00", 5)),
       "the subtitles cannot be read ("},
  };
  for (const auto& c : cases) {
    const Bounded bounded = BoundFile(c.path);
    EXPECT_FALSE(bounded.ok) << c.name;
    // rfind from position 0 matches only at the start, so the error must begin with the expected
    // text.
    EXPECT_EQ(bounded.error.rfind(c.error, 0), 0u) << c.name << ": " << bounded.error;
  }
}

TEST_F(TextSubtitles, TheCopyIsUtf8AndLivesAsLongAsTheFixes) {
  // The C locale makes the fallback code page CP1252, as the expected note says.
  const test::EnvVar all("LC_ALL", "C");
  const std::string path =
      write("latin1.srt", "1\n00:00:01,000 --> 00:00:02,000\nCaf\xE9 cr\xE8me\n\n");
  std::string copyPath;
  {
    PictureFixes fixes;
    fixes.subtitleFile = path;
    std::string note;
    std::string error;
    ASSERT_TRUE(BoundTextSubtitles(fixes, {}, AVIOInterruptCB{}, note, error)) << error;
    EXPECT_EQ(note,
              "the subtitle file is read as CP1252 (it is not UTF-8; the subtitle charset "
              "setting chooses another code page)");
    // The copy shares ownership of the subtitle copy, so resetting the original must leave the
    // file readable through it.
    const PictureFixes copied = fixes;  // as the filter graph keeps them
    fixes = PictureFixes{};
    copyPath = copied.subtitleFile;
    std::ifstream in(copyPath, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(content.str().find(",Caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << content.str();
  }
  // Leaving the block destroys the last fixes, and with them the copy's file.
  EXPECT_NE(access(copyPath.c_str(), F_OK), 0) << "gone with the last fixes";
}

}  // namespace
}  // namespace qm
