// Inputs the PSP cannot play as they are, and output names already on disk, converted end
// to end with the real components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "conversion_fixture.h"
#include "engine/engine.h"
#include "settings/user_folders.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Settings that write into dir's two format subfolders.
ConversionSettings MovieSettings(const TempDir& dir, int format) {
  ConversionSettings settings = TestSettings(dir, format);
  PrepareOutputSubfolders(settings.outputFolder);
  return settings;
}

struct LimitCase {
  const char* name;
  const char* input;   // ffmpeg input and encoding options for a 1-s clip
  int format;          // 0 = H.264, 1 = MPEG-4
  const char* entry;   // ffprobe entry checked in the movie
  const char* stream;  // ... of this stream
  const char* expected;
  bool noted;  // the job says what it changed
};

const LimitCase kLimitCases[] = {
    {"96kHz", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=96000", 1,
     "stream=sample_rate", "a:0", "48000", false},
    {"192kHz_8ch",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
     "sine=sample_rate=192000 -filter_complex '[1:a]pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|"
     "c6=c0|c7=c0[a]' -map 0:v -map '[a]' -c:a pcm_s32le",
     1, "stream=sample_rate", "a:0", "48000", false},
    {"192kHz_8ch_is_stereo",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
     "sine=sample_rate=192000 -filter_complex '[1:a]pan=7.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0|"
     "c6=c0|c7=c0[a]' -map 0:v -map '[a]' -c:a pcm_s32le",
     1, "stream=channels", "a:0", "2", false},
    {"120fps", "-f lavfi -i testsrc2=size=160x120:rate=120 -f lavfi -i sine", 0,
     "stream=r_frame_rate", "v:0", "30000/1001", true},
    {"120fps_level", "-f lavfi -i testsrc2=size=160x120:rate=120 -f lavfi -i sine", 0,
     "stream=level", "v:0", "13", true},
    {"50fps", "-f lavfi -i testsrc2=size=160x120:rate=50 -f lavfi -i sine", 1,
     "stream=r_frame_rate", "v:0", "25/1", true},
    // Kept as it is: the movie's clock counts 30000 a second, 1001 to a frame.
    {"ntsc_30000_1001fps", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -f lavfi -i sine", 1,
     "stream=r_frame_rate", "v:0", "30000/1001", false},
};

class PspLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PspLimits, ConvertsToWhatThePspPlays) {
  const LimitCase& c = GetParam();
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(Ffmpeg(std::string(c.input) + " -t 1 '" + clip + "'"));
  const ConversionSettings settings = MovieSettings(dir, c.format);
  const FileRun result = Convert(settings, clip, OutputPathFor(settings, "clip.mp4"));
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(result.outputPath, c.entry, c.stream), c.expected);
  EXPECT_EQ(!result.probe.note.empty(), c.noted) << result.probe.note;
  EXPECT_EQ(DecodeErrors(result.outputPath), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, PspLimits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The colour in the middle of the movie's first picture as "r g b" (a wide picture has bars
// above and below).
std::string FirstPictureColour(const std::string& movie, const TempDir& dir) {
  const std::string pixel = dir.file("pixel.rgb");
  if (!Ffmpeg("-i '" + movie +
              "' -frames:v 1 -vf crop=16:16,scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 '" +
              pixel + "'"))
    return "none";
  const std::vector<uint8_t> rgb = ReadBytes(pixel);
  if (rgb.size() != 3) return "none";
  return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

// A picture of one or two pixels fills the movie's picture with its colour.
TEST(TinyPicture, ComesOutInItsOwnColour) {
  for (const char* size : {"1:1", "2:2", "3:1"}) {
    TempDir dir;
    const std::string clip = dir.file("tiny.mkv");
    ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i color=c=red:size=4x4:rate=25 -f lavfi -i sine ") +
                       "-vf scale=" + size + ",format=rgb24 -t 1 -c:v ffv1 '" + clip + "'"));
    ConversionSettings settings = MovieSettings(dir, 1);
    const FileRun result = Convert(settings, clip, OutputPathFor(settings, "tiny.mp4"));
    ASSERT_EQ(result.outcome, Outcome::Completed) << size << ": " << result.reason;
    const std::string colour = FirstPictureColour(result.outputPath, dir);
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(colour.c_str(), "%d %d %d", &r, &g, &b), 3) << size;
    EXPECT_GT(r, 200) << size << ": " << colour;
    EXPECT_LT(g, 50) << size << ": " << colour;
    EXPECT_LT(b, 50) << size << ": " << colour;
  }
}

std::string Content(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An existing movie of the same name is never overwritten: the new one takes clip-2.mp4,
// its thumbnail clip-2.THM.
TEST(OutputName, AnExistingMovieIsKeptAndTheNewOneTakesTheNextName) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 1 '" + clip + "'"));
  const ConversionSettings settings = MovieSettings(dir, 1);
  const std::string wanted = OutputPathFor(settings, "clip.mp4");
  std::ofstream(wanted) << "an older movie";
  const FileRun result = Convert(settings, clip, wanted);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  const std::string taken = fs::path(wanted).replace_filename("clip-2.mp4");
  EXPECT_EQ(result.outputPath, taken);
  EXPECT_EQ(Content(wanted), "an older movie");
  EXPECT_EQ(DecodeErrors(taken), "");
  EXPECT_TRUE(fs::exists(fs::path(taken).replace_extension(".THM")));
  EXPECT_FALSE(fs::exists(fs::path(wanted).replace_extension(".THM")));
}

}  // namespace
}  // namespace qm::test
