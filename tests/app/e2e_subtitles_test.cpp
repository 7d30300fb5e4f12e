// Subtitles as a viewer sees them in the converted movie: picture subtitles on screen from
// their own start to their own end, only the forced ones by default, in place on a picture
// of another size; subtitle files that would stall a job end in bounded time; subtitle
// files in legacy encodings burn in the letters they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "support/subtitle_fixtures.h"

namespace qm::test {
namespace {

const std::string kCli = std::string(QM_BINARY_DIR) + "/quillmarsh-cli";

// Every picture of a movie as 8-bit luma.
struct Frames {
  int width = 0;
  int height = 0;
  std::vector<std::string> pictures;
  int at(size_t frame, int x, int y) const {
    return static_cast<unsigned char>(pictures[frame][static_cast<size_t>(y) * width + x]);
  }
};

Frames ReadFrames(const std::string& movie) {
  Frames frames;
  frames.width = std::atoi(Probe(movie, "stream=width", "v:0").c_str());
  frames.height = std::atoi(Probe(movie, "stream=height", "v:0").c_str());
  std::string raw;
  RunCommand("ffmpeg -nostdin -v quiet -i '" + movie + "' -vf format=gray -f rawvideo -", &raw);
  const size_t size = static_cast<size_t>(frames.width) * frames.height;
  for (size_t at = 0; size > 0 && at + size <= raw.size(); at += size) {
    frames.pictures.push_back(raw.substr(at, size));
  }
  return frames;
}

// Bright pixels in a box given in shares of the picture.
int BrightIn(const Frames& frames, size_t frame, double left, double top, double right,
             double bottom) {
  int bright = 0;
  for (int y = static_cast<int>(top * frames.height); y < bottom * frames.height; ++y) {
    for (int x = static_cast<int>(left * frames.width); x < right * frames.width; ++x) {
      if (frames.at(frame, x, y) > 200) ++bright;
    }
  }
  return bright;
}

// The clip's picture number, drawn as eight black or white cells along the top.
constexpr int kBarcodeCells = 8;
constexpr const char* kBarcode =
    "color=gray:s=720x576:r=25:d=4,"
    "geq=lum='if(lt(Y\\,40)\\,if(mod(floor(N/pow(2\\,floor(X/90)))\\,2)\\,235\\,16)\\,128)'"
    ":cb=128:cr=128,setsar=16/15";

int PictureNumber(const Frames& frames, size_t frame) {
  int number = 0;
  for (int cell = 0; cell < kBarcodeCells; ++cell) {
    const int x = (2 * cell + 1) * frames.width / (2 * kBarcodeCells);
    if (frames.at(frame, x, 40 * frames.height / 576 / 2) > 128) number |= 1 << cell;
  }
  return number;
}

// ---- Picture subtitles on time ------------------------------------------------------

// Three slots side by side at the bottom of the 720x576 canvas.
BoxEvent Slot(int startMs, int endMs, int slot, bool forced = false) {
  return {startMs, endMs, 40 + 220 * slot, 480, 200, 50, forced};
}

struct TimingCase {
  const char* name;
  const char* container;  // the clip's extension; the muxer follows it
  const char* muxer;
  AVCodecID codec;
  std::vector<BoxEvent> events;
  const char* choice;      // the "Subtitles" setting
  std::vector<int> shown;  // the events that may appear
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureSubtitleTiming : public ::testing::TestWithParam<TimingCase> {};

// Every picture of the movie is told by its barcode; the subtitle on it must be the one
// whose own times cover that picture's time. Events start and end between pictures, so
// no rounding can decide a picture.
TEST_P(PictureSubtitleTiming, EachPictureShowsTheEventOfItsOwnTime) {
  const TimingCase& c = GetParam();
  TempDir dir;
  const std::string plain = dir.file(std::string("plain.") + c.container);
  const std::string clip = dir.file(std::string("clip.") + c.container);
  const std::string video = std::string(c.container) == "vob"
                                ? "-c:v mpeg2video -b:v 4M -c:a mp2"
                                : "-c:v libx264 -preset fast -pix_fmt yuv420p -c:a mp2";
  ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i \"") + kBarcode + "\" -f lavfi -i sine=d=4 " + video +
                     " '" + plain + "'"));
  ASSERT_TRUE(MuxWithBoxSubtitles(plain, clip, c.muxer, c.codec, 720, 576, c.events));

  ConversionSettings settings = TestSettings(dir, 1);
  settings.displayAspectRatio = 0;  // the clip's 4:3 fills the movie, barcode and all
  settings.width = 320;
  settings.height = 240;
  settings.subtitles = c.choice;
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  const Frames frames = ReadFrames(movie);
  ASSERT_GT(frames.pictures.size(), 90u);
  int checked = 0;
  for (size_t frame = 0; frame < frames.pictures.size(); ++frame) {
    const int number = PictureNumber(frames, frame);
    const int timeMs = number * 40;
    int expected = -1;
    for (int index : c.shown) {
      if (c.events[index].startMs <= timeMs && timeMs < c.events[index].endMs) expected = index;
    }
    int seen = -1;
    for (int slot = 0; slot < 3; ++slot) {
      const double left = (40 + 220 * slot + 20) / 720.0;
      const double right = (40 + 220 * slot + 180) / 720.0;
      if (BrightIn(frames, frame, left, 485 / 576.0, right, 525 / 576.0) > 50) {
        EXPECT_EQ(seen, -1) << "two events at once on picture " << number;
        seen = slot;
      }
    }
    const int expectedSlot = expected < 0 ? -1 : (c.events[expected].x - 40) / 220;
    EXPECT_EQ(seen, expectedSlot) << "picture " << number << " at " << timeMs << " ms";
    ++checked;
  }
  EXPECT_GT(checked, 90);
}

const TimingCase kTimingCases[] = {
    // A DVB page that another replaces, then one an empty page clears.
    {"DvbBackToBackThenCleared",
     "ts",
     "mpegts",
     AV_CODEC_ID_DVB_SUBTITLE,
     {Slot(1020, 2020, 0), Slot(2020, 3020, 2)},
     "1",
     {0, 1}},
    // A DVD with one forced subpicture among three: by default only that one.
    {"DvdForcedOneOfThreeByDefault",
     "mkv",
     "matroska",
     AV_CODEC_ID_DVD_SUBTITLE,
     {Slot(540, 1020, 0), Slot(1540, 2020, 1, true), Slot(2020, 3020, 2)},
     "forced",
     {1}},
    {"DvdEveryEventOfTheTrackByNumber",
     "mkv",
     "matroska",
     AV_CODEC_ID_DVD_SUBTITLE,
     {Slot(540, 1020, 0), Slot(1540, 2020, 1, true), Slot(2020, 3020, 2)},
     "1",
     {0, 1, 2}},
    {"VobForcedOneOfThreeByDefault",
     "vob",
     "vob",
     AV_CODEC_ID_DVD_SUBTITLE,
     {Slot(540, 1020, 0), Slot(1540, 2020, 1, true), Slot(2540, 3020, 2)},
     "forced",
     {1}},
};
INSTANTIATE_TEST_SUITE_P(Tracks, PictureSubtitleTiming, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Picture subtitles in place -----------------------------------------------------

TEST(PictureSubtitlePlace, ADvbSubtitleOverHdVideoLandsBottomCentre) {
  TempDir dir;
  const std::string plain = dir.file("plain.ts");
  const std::string clip = dir.file("clip.ts");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=gray:s=1280x720:r=25:d=2 -f lavfi -i sine=d=2 "
             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a mp2 '" +
             plain + "'"));
  // Centred near the bottom of the standard 720x576 DVB frame.
  ASSERT_TRUE(MuxWithBoxSubtitles(plain, clip, "mpegts", AV_CODEC_ID_DVB_SUBTITLE, 720, 576,
                                  {{500, 1500, 260, 496, 200, 50}}));
  ConversionSettings settings = TestSettings(dir, 1);
  settings.subtitles = "1";
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  const Frames frames = ReadFrames(movie);
  ASSERT_GT(frames.pictures.size(), 30u);
  const size_t frame = frames.pictures.size() / 2;  // at 1 s
  int left = frames.width, right = -1, top = frames.height, bottom = -1;
  for (int y = 0; y < frames.height; ++y) {
    for (int x = 0; x < frames.width; ++x) {
      if (frames.at(frame, x, y) <= 200) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "the subtitle is on the picture";
  // Where it is on the DVB frame, in shares of the picture: centred, 200/720 of the width,
  // from 496/576 to 546/576 of the height.
  EXPECT_NEAR((left + right + 1) / 2.0 / frames.width, 0.5, 0.02);
  EXPECT_NEAR((right - left + 1) / static_cast<double>(frames.width), 200 / 720.0, 0.02);
  EXPECT_NEAR(top / static_cast<double>(frames.height), 496 / 576.0, 0.02);
  EXPECT_NEAR((bottom + 1) / static_cast<double>(frames.height), 546 / 576.0, 0.02);
}

// ---- Subtitle files that would stall a job -------------------------------------------

std::string SrtTime(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

std::string AssTime(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d.%02d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms / 10 % 100);
  return text;
}

std::string ManyAssEvents() {
  std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
      "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,16,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,"
      "100,100,0,0,1,1,0,2,10,10,10,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (int i = 0; i < 100'000; ++i) {
    const int start = i * 4000 / 100'000;
    ass += "Dialogue: 0," + AssTime(start) + "," + AssTime(start + 400) + ",Default,,0,0,0,,Line " +
           std::to_string(i) + "\n";
  }
  return ass;
}

std::string OneHugeLine(bool vtt) {
  const std::string line(1 << 20, 'w');
  return vtt ? "WEBVTT\n\n00:00:00.500 --> 00:00:03.500\n" + line + "\n\n"
             : "1\n00:00:00,500 --> 00:00:03,500\n" + line + "\n\n";
}

std::string OverlappingCues() {
  std::string srt;
  for (int i = 0; i < 100'000; ++i) {
    srt += std::to_string(i + 1) + "\n" + SrtTime(i % 1000) + " --> " + SrtTime(3900) + "\nCue " +
           std::to_string(i) + "\n\n";
  }
  return srt;
}

struct StallCase {
  const char* name;
  const char* file;
  std::string (*content)();
};

void PrintTo(const StallCase& c, std::ostream* os) {
  *os << c.name;
}

class StallingSubtitles : public ::testing::TestWithParam<StallCase> {};

// A bounded wait guarding against a hang, not a speed measure: the job ends, converted with
// a note or failed with a reason.
TEST_P(StallingSubtitles, TheJobEndsWithinTwentySeconds) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=4 -f lavfi -i sine=d=4 "
             "-c:v libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  const std::string subtitles = dir.file(GetParam().file);
  const std::string content = GetParam().content();
  WriteBytes(subtitles, std::vector<uint8_t>(content.begin(), content.end()));
  const std::string settings = dir.file("settings.ini");
  std::string output;
  const int status = RunCommand("QUILLMARSH_SETTINGS='" + settings + "' timeout -s KILL 20 '" +
                                    kCli + "' --output-folder '" + dir.path() + "' --subtitles '" +
                                    subtitles + "' '" + clip + "'",
                                &output);
  ASSERT_NE(status, 137) << "still running after 20 s";
  const bool completed = output.find(": Completed") != std::string::npos;
  const bool failed = output.find(": Failed") != std::string::npos;
  EXPECT_TRUE(completed || failed) << output;
  if (completed) {
    EXPECT_NE(output.find("left out"), std::string::npos) << output;
  }
}

const StallCase kStallCases[] = {
    {"AssOf100000Events", "many.ass", ManyAssEvents},
    {"SrtLineOfAMegabyte", "long.srt", [] { return OneHugeLine(false); }},
    {"VttLineOfAMegabyte", "long.vtt", [] { return OneHugeLine(true); }},
    {"SrtOf100000OverlappingCues", "overlap.srt", OverlappingCues},
};
INSTANTIATE_TEST_SUITE_P(Files, StallingSubtitles, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Subtitle files in any common encoding ---------------------------------------------

struct EncodingCase {
  const char* name;
  std::string bytes;  // the cue "Café crème" in that encoding
  const char* note;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Cue(const std::string& text) {
  return "1\n00:00:00,500 --> 00:00:01,500\n" + text + "\n\n";
}

// UTF-16 of ASCII-and-Latin-1 text: each character's code followed or led by a zero.
std::string Utf16(const std::string& latin1, bool littleEndian) {
  std::string wide;
  for (char c : latin1) {
    wide += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return wide;
}

class SubtitleEncoding : public ::testing::TestWithParam<EncodingCase> {};

// The movie shows the same letters as from the file in UTF-8, and the note says how the
// file was read.
TEST_P(SubtitleEncoding, BurnsInTheSameLettersAsUtf8WithANote) {
  const EnvVar locale("LC_ALL", "C");
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i color=gray:s=640x360:r=25:d=2 -f lavfi -i sine=d=2 "
             "-c:v libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  auto burn = [&](const std::string& name, const std::string& bytes, FileRun& result) {
    const std::string srt = dir.file(name);
    WriteBytes(srt, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ConversionSettings settings = TestSettings(dir, 1);
    settings.subtitles = srt;
    const std::string movie = dir.file(name + ".mp4");
    result = Convert(settings, clip, movie);
    return ReadFrames(movie);
  };
  FileRun reference;
  const Frames utf8 = burn("utf8.srt", Cue("Caf\xC3\xA9 cr\xC3\xA8me"), reference);
  ASSERT_EQ(reference.outcome, Outcome::Completed) << reference.reason;
  FileRun result;
  const Frames legacy = burn("legacy.srt", GetParam().bytes, result);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(result.probe.note, GetParam().note);

  ASSERT_EQ(legacy.pictures.size(), utf8.pictures.size());
  const size_t frame = 25;  // at 1 s
  ASSERT_GT(BrightIn(utf8, frame, 0, 0.66, 1, 1), 30) << "the cue is on the reference";
  int differing = 0;
  for (int y = 0; y < utf8.height; ++y) {
    for (int x = 0; x < utf8.width; ++x) {
      if (std::abs(utf8.at(frame, x, y) - legacy.at(frame, x, y)) > 8) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

const EncodingCase kEncodingCases[] = {
    {"Latin1", Cue("Caf\xE9 cr\xE8me"),
     "the subtitle file is read as CP1252 (it is not UTF-8; the subtitle charset setting "
     "chooses another code page)"},
    {"Utf16WithMark", "\xFF\xFE" + Utf16(Cue("Caf\xE9 cr\xE8me"), true),
     "the subtitle file is read as UTF-16LE"},
    {"Utf16BigEndianWithoutMark", Utf16(Cue("Caf\xE9 cr\xE8me"), false),
     "the subtitle file is read as UTF-16BE"},
};
INSTANTIATE_TEST_SUITE_P(Files, SubtitleEncoding, ::testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
