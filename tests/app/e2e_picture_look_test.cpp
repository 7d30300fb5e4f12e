// How the movie and its thumbnail look: HDR clips as bright and colourful as their SDR
// originals, and a thumbnail in the picture's own shape showing a picture, not a flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion_fixture.h"

namespace qm::test {
namespace {

// One picture as 8-bit Y, U and V planes of full size.
struct Picture {
  int width = 0;
  int height = 0;
  std::string yuv;

  int y(int x, int row) const { return static_cast<unsigned char>(yuv[row * width + x]); }
  size_t size() const { return static_cast<size_t>(width) * height; }
};

Picture PictureAt(const std::string& path, double seconds) {
  Picture picture;
  picture.width = std::atoi(Probe(path, "stream=width", "v:0").c_str());
  picture.height = std::atoi(Probe(path, "stream=height", "v:0").c_str());
  RunCommand("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i '" + path +
                 "' -frames:v 1 -vf format=yuv444p -f rawvideo - 2>/dev/null",
             &picture.yuv);
  if (picture.yuv.size() < 3 * picture.size()) picture.width = picture.height = 0;
  return picture;
}

// The light near the top of the picture (the 99.9th percentile of luma), and how
// colourful it is (the mean distance of the chroma from grey).
struct Look {
  int peak = 0;
  double saturation = 0;
};

Look LookOf(const Picture& picture) {
  Look look;
  const size_t n = picture.size();
  if (n == 0) return look;
  std::vector<unsigned char> luma(picture.yuv.begin(), picture.yuv.begin() + n);
  std::nth_element(luma.begin(), luma.begin() + n * 999 / 1000, luma.end());
  look.peak = luma[n * 999 / 1000];
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int u = static_cast<unsigned char>(picture.yuv[n + i]) - 128;
    const int v = static_cast<unsigned char>(picture.yuv[2 * n + i]) - 128;
    sum += std::hypot(u, v);
  }
  look.saturation = sum / static_cast<double>(n);
  return look;
}

// Colour bars and a white patch, in SDR.
const std::string kOriginal =
    "-f lavfi -i testsrc2=s=640x360:r=25:d=1,drawbox=x=0:y=0:w=160:h=90:c=white:t=fill,"
    "format=yuv420p -f lavfi -i sine=d=1 ";

struct HdrCase {
  const char* name;
  const char* transfer;  // as ffmpeg names it
  const char* note;      // "" when the picture is not HDR
};

void PrintTo(const HdrCase& c, std::ostream* os) {
  *os << c.name;
}

class Hdr : public ::testing::TestWithParam<HdrCase> {};

// The same picture in HDR, SDR white at the HDR reference white (203 cd/m2), 10-bit HEVC.
TEST_P(Hdr, ComesOutAsBrightAndColourfulAsItsSdrOriginal) {
  const HdrCase& c = GetParam();
  TempDir dir;
  const std::string original = dir.file("original.mkv");
  ASSERT_TRUE(
      Ffmpeg(kOriginal + "-c:v libx264 -preset ultrafast -crf 10 -c:a aac '" + original + "'"));
  const std::string clip = dir.file("clip.mp4");
  const std::string primaries = std::string(c.transfer) == "bt709" ? "bt709" : "bt2020";
  const std::string matrix = primaries == "bt709" ? "bt709" : "bt2020nc";
  ASSERT_TRUE(Ffmpeg(kOriginal + "-vf zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=" + c.transfer +
                     ":m=" + matrix + ":p=" + primaries +
                     ":r=tv:npl=203,format=yuv420p10le -c:v libx265 -preset ultrafast "
                     "-x265-params log-level=error:crf=12 -color_trc " +
                     c.transfer + " -color_primaries " + primaries + " -colorspace " + matrix +
                     " -c:a aac '" + clip + "'"));
  ConversionSettings settings = TestSettings(dir, 1);
  const std::string sdrMovie = dir.file("sdr.mp4");
  const std::string movie = dir.file("movie.mp4");
  ASSERT_EQ(Convert(settings, original, sdrMovie).outcome, Outcome::Completed);
  const FileRun result = Convert(settings, clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(result.probe.note, c.note);

  const Look sdr = LookOf(PictureAt(sdrMovie, 0.5));
  const Look look = LookOf(PictureAt(movie, 0.5));
  ASSERT_GT(sdr.peak, 220);
  EXPECT_GE(look.peak, sdr.peak - 30) << "the white patch stays near white";
  EXPECT_LE(look.peak, 240);
  EXPECT_GE(look.saturation, sdr.saturation * 0.8) << "the colours keep their strength";
  EXPECT_LE(look.saturation, sdr.saturation * 1.15);
}

const HdrCase kHdrCases[] = {
    {"Pq", "smpte2084", "the picture is HDR (PQ); its colours were mapped to SDR"},
    {"Hlg", "arib-std-b67", "the picture is HDR (HLG); its colours were mapped to SDR"},
    // 10-bit SDR takes the ordinary path.
    {"TenBitSdr", "bt709", ""},
};
INSTANTIATE_TEST_SUITE_P(Transfers, Hdr, ::testing::ValuesIn(kHdrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The thumbnail's columns that show picture rather than bars.
std::pair<int, int> PictureColumns(const Picture& thumbnail) {
  int left = thumbnail.width;
  int right = -1;
  for (int x = 0; x < thumbnail.width; ++x) {
    for (int row = 0; row < thumbnail.height; ++row) {
      if (thumbnail.y(x, row) > 40) {
        left = std::min(left, x);
        right = std::max(right, x);
        break;
      }
    }
  }
  return {left, right};
}

double LightSpread(const Picture& picture) {
  const size_t n = picture.size();
  double sum = 0;
  double squares = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = static_cast<unsigned char>(picture.yuv[i]);
    sum += v;
    squares += v * v;
  }
  const double mean = n > 0 ? sum / static_cast<double>(n) : 0;
  return n > 0 ? std::sqrt(std::max(0.0, squares / static_cast<double>(n) - mean * mean)) : 0;
}

// A phone clip held upright, opening on half a second of white.
TEST(Thumbnail, PortraitClipOpeningOnAFlashKeepsItsShapeAndShowsAPicture) {
  TempDir dir;
  const std::string clip = dir.file("phone.mp4");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=s=360x640:r=30:d=5 -f lavfi -i sine=d=5 -vf "
             "\"drawbox=x=0:y=0:w=iw:h=ih:c=white:t=fill:enable='lt(t,0.5)'\" -c:v libx264 "
             "-preset ultrafast -pix_fmt yuv420p -c:a aac '" +
             clip + "'"));
  const FileRun result = Convert(TestSettings(dir, 1), clip, dir.file("movie.mp4"));
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  const Picture thumbnail = PictureAt(dir.file("movie.THM"), 0);
  ASSERT_EQ(thumbnail.width, 160);
  ASSERT_EQ(thumbnail.height, 120);
  // 9:16 inside 4:3: 67 of the 160 columns, centred, black bars beside.
  const auto [left, right] = PictureColumns(thumbnail);
  EXPECT_NEAR(right - left + 1, 67, 4);
  EXPECT_NEAR(left, 160 - 1 - right, 3);
  EXPECT_GT(LightSpread(thumbnail), 20) << "a picture, not the white flash";
}

// A clip shorter than the time the choice waits for still gets a thumbnail.
TEST(Thumbnail, AClipOfAFewPicturesGetsOneToo) {
  TempDir dir;
  const std::string clip = dir.file("short.mp4");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=0.12 -f lavfi -i sine=d=0.12 -c:v libx264 "
             "-preset ultrafast -pix_fmt yuv420p -c:a aac '" +
             clip + "'"));
  const FileRun result = Convert(TestSettings(dir, 1), clip, dir.file("movie.mp4"));
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  const Picture thumbnail = PictureAt(dir.file("movie.THM"), 0);
  EXPECT_EQ(thumbnail.width, 160);
  EXPECT_GT(LightSpread(thumbnail), 20);
}

}  // namespace
}  // namespace qm::test
