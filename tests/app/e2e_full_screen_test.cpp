// Full-screen (480x272) movies end to end in both formats: the level each stream signals,
// what the profile atom announces, the letterbox of wide and 4:3 sources, and the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "support/psp_title_reader.h"

namespace qm::test {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 272;

struct FormatCase {
  int format;
  const char* codec;
  std::vector<std::string> profiles;
  const char* level;
  const char* profileTag;  // the profile atom's video entry
  uint32_t profileWord;    // its 16-bit profile field
  uint32_t levelWord;      // and the level field after it
};

const FormatCase kFormats[] = {
    {0, "h264", {"Constrained Baseline", "Baseline"}, "21", "avc1", 0x014D, 0x0015},
    {1, "mpeg4", {"Simple Profile"}, "4", "mp4v", 0x0000, 0x0104},
};

struct ShapeCase {
  const char* name;
  const char* size;       // of the white source picture
  int sourceAspectRatio;  // 0 = 4:3, 1 = 16:9
  int barWidth;           // black columns on each side at 480x272
};

const ShapeCase kShapes[] = {{"wide", "640x360", 1, 0}, {"four_three", "640x480", 0, 60}};

uint32_t Be16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at]) << 8 | d[at + 1];
}

// Mean brightness of each column of the first picture.
std::vector<double> ColumnMeans(const TempDir& dir, const std::string& movie) {
  const std::string raw = dir.file("frame.gray");
  std::vector<double> means;
  if (!Ffmpeg("-i '" + movie + "' -frames:v 1 -f rawvideo -pix_fmt gray '" + raw + "'")) {
    return means;
  }
  const std::vector<uint8_t> pixels = ReadBytes(raw);
  if (pixels.size() != static_cast<size_t>(kWidth * kHeight)) return means;
  means.assign(kWidth, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) means[x] += pixels[static_cast<size_t>(y * kWidth + x)];
  }
  for (double& m : means) m /= kHeight;
  return means;
}

class FullScreen : public ::testing::TestWithParam<std::tuple<FormatCase, ShapeCase>> {};

TEST_P(FullScreen, SignalsItsLevelAndFillsTheScreenAsTheShapeAllows) {
  const auto& [format, shape] = GetParam();
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  const std::string title = "Lisboa \xC3\xA0 noite \xF0\x9F\x8C\x99";
  ASSERT_TRUE(Ffmpeg("-f lavfi -i color=c=white:size=" + std::string(shape.size) +
                     ":rate=25 -f lavfi -i sine -t 1 -c:v mpeg4 -q:v 2 -c:a aac -metadata "
                     "title='" +
                     title + "' '" + clip + "'"));
  ConversionSettings settings = TestSettings(dir, format.format);
  settings.width = kWidth;
  settings.height = kHeight;
  settings.displayAspectRatio = 1;
  settings.sourceAspectRatio = shape.sourceAspectRatio;
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  ExpectVideoStream(movie, format.codec, format.profiles, format.level, "480", "272");
  EXPECT_EQ(DecodeErrors(movie), "");

  // The profile atom follows the 28-byte file type; its video entry starts 96 bytes in.
  const std::vector<uint8_t> bytes = ReadBytes(movie);
  ASSERT_GT(bytes.size(), 28u + 148u);
  const size_t vprf = 28 + 96;
  EXPECT_EQ(std::string(bytes.begin() + vprf + 4, bytes.begin() + vprf + 8), "VPRF");
  EXPECT_EQ(std::string(bytes.begin() + vprf + 16, bytes.begin() + vprf + 20), format.profileTag);
  EXPECT_EQ(Be16(bytes, vprf + 20), format.profileWord);
  EXPECT_EQ(Be16(bytes, vprf + 22), format.levelWord);
  EXPECT_EQ(Be16(bytes, vprf + 44), 480u);
  EXPECT_EQ(Be16(bytes, vprf + 46), 272u);
  if (format.format == 0) {
    // The decoder configuration record says the same level as the stream.
    const std::vector<uint8_t> avcC = {'a', 'v', 'c', 'C'};
    auto at = std::search(bytes.begin(), bytes.end(), avcC.begin(), avcC.end());
    ASSERT_NE(at, bytes.end());
    EXPECT_EQ(at[4], 1);
    EXPECT_EQ(at[5], 66) << "Baseline";
    EXPECT_EQ(at[7], 21) << "level 2.1";
  }

  EXPECT_EQ(result.probe.title, title);
  EXPECT_EQ(ReadMovieTitle(bytes), title);

  // White picture, black bars: the picture spans 480 - 2 x bar columns and every row.
  const std::vector<double> columns = ColumnMeans(dir, movie);
  ASSERT_EQ(columns.size(), static_cast<size_t>(kWidth));
  for (int x = 0; x < kWidth; ++x) {
    const bool bar = x < shape.barWidth - 2 || x >= kWidth - shape.barWidth + 2;
    const bool picture = x >= shape.barWidth + 2 && x < kWidth - shape.barWidth - 2;
    if (bar) {
      EXPECT_LT(columns[x], 40) << "column " << x;
    } else if (picture) {
      EXPECT_GT(columns[x], 200) << "column " << x;
    }
  }
  const double pictureAspect = double(kWidth - 2 * shape.barWidth) / kHeight;
  const double sourceAspect = shape.sourceAspectRatio == 1 ? 16.0 / 9 : 4.0 / 3;
  EXPECT_NEAR(pictureAspect / sourceAspect, 1.0, 0.01);
}

std::string CaseName(const ::testing::TestParamInfo<FullScreen::ParamType>& info) {
  return std::string(std::get<0>(info.param).codec) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, FullScreen,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kShapes)),
                         CaseName);

// Main profile at full screen: the stream, its decoder configuration and the profile atom
// all say Main at level 2.1; the B-frames come back in their order, every picture at its
// time, within the two reference frames and two reordered pictures the PSP decodes.
TEST(FullScreenMain, StreamConfigurationAndProfileAtomAgree) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=480x272:rate=25 -f lavfi -i sine -t 4 -c:v mpeg4 -q:v 2 "
             "-c:a aac '" +
             clip + "'"));
  ConversionSettings settings = TestSettings(dir, 0);
  settings.width = kWidth;
  settings.height = kHeight;
  settings.quality = 6;
  settings.h264Profile = H264Profile::Main;
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  ExpectVideoStream(movie, "h264", {"Main"}, "21", "480", "272");
  EXPECT_LE(ToDouble(Probe(movie, "stream=has_b_frames", "v:0")), 2);
  EXPECT_LE(ToDouble(Probe(movie, "stream=refs", "v:0")), 2);
  EXPECT_EQ(DecodeErrors(movie), "");
  // Every picture, the first one shown at the start; the last one may be held one frame
  // longer while the sound (4.02 s with the AAC encoder's own padding) ends.
  const double pictures = ToDouble(Probe(movie, "stream=nb_frames", "v:0"));
  EXPECT_GE(pictures, 100);
  EXPECT_LE(pictures, 101);
  std::string firstTimes;
  RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 "
      "-read_intervals '%+#1' '" +
          movie + "'",
      &firstTimes);
  EXPECT_NEAR(ToDouble(firstTimes), 0.0, 1e-6) << firstTimes;

  const std::vector<uint8_t> bytes = ReadBytes(movie);
  ASSERT_GT(bytes.size(), 28u + 148u);
  const size_t vprf = 28 + 96;
  EXPECT_EQ(std::string(bytes.begin() + vprf + 16, bytes.begin() + vprf + 20), "avc1");
  EXPECT_EQ(Be16(bytes, vprf + 20), 0x014Du) << "Main";
  EXPECT_EQ(Be16(bytes, vprf + 22), 0x0015u) << "level 2.1";
  const std::vector<uint8_t> avcC = {'a', 'v', 'c', 'C'};
  auto at = std::search(bytes.begin(), bytes.end(), avcC.begin(), avcC.end());
  ASSERT_NE(at, bytes.end());
  EXPECT_EQ(at[5], 77) << "Main";
  EXPECT_EQ(at[7], 21) << "level 2.1";
  // Reordered pictures: the track has composition offsets.
  const std::vector<uint8_t> ctts = {'c', 't', 't', 's'};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), ctts.begin(), ctts.end()), bytes.end());
}

}  // namespace
}  // namespace qm::test
