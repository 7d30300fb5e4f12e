// Every frame in its place: clips whose frames carry their own number as a barcode are
// converted with the real components, and the numbers are read back from the movie's
// decoded pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "conversion_fixture.h"

namespace qm::test {
namespace {

constexpr int kBits = 10;

// A picture of kBits upright bars, bar b white when bit b of the frame's number is set.
// `from` is added to the number, so that stretches joined into one clip count on.
std::string Barcode(const std::string& rate, double seconds, int from = 0) {
  return "color=c=black:size=368x208:rate=" + rate + ":duration=" + std::to_string(seconds) +
         ",geq=lum='if(mod(floor((N+" + std::to_string(from) + ")/pow(2\\,floor(X*" +
         std::to_string(kBits) + "/W)))\\,2)\\,235\\,16)':cb=128:cr=128";
}

// The numbers of the movie's pictures, in the order they are shown.
std::vector<int> FrameNumbers(const std::string& movie) {
  std::string raw;
  RunCommand("ffmpeg -nostdin -v error -i '" + movie +
                 "' -map 0:v:0 -fps_mode passthrough -vf scale=" + std::to_string(4 * kBits) +
                 ":4:flags=area,format=gray -f rawvideo - 2>/dev/null",
             &raw);
  const size_t frameBytes = 4 * kBits * 4;
  std::vector<int> numbers;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
    int number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
      // The middle of bar `bit` on the third row.
      const auto luma = static_cast<unsigned char>(raw[at + 2 * 4 * kBits + bit * 4 + 2]);
      if (luma > 128) number |= 1 << bit;
    }
    numbers.push_back(number);
  }
  return numbers;
}

ConversionSettings SameShapeSettings(const TempDir& dir, int format) {
  ConversionSettings settings = TestSettings(dir, format);
  // A 16:9 picture on a 16:9 screen: no bars move the barcode.
  settings.displayAspectRatio = 1;
  settings.sourceAspectRatio = 1;
  return settings;
}

struct SteadyCase {
  const char* name;
  std::string rate;
  int frames;
  const char* fps;  // the movie's rate
};

void PrintTo(const SteadyCase& c, std::ostream* os) {
  *os << c.name;
}

// Matroska stores times in whole milliseconds and ffmpeg starts its video at 0: the
// commonest input there is.
const SteadyCase kSteadyCases[] = {
    {"Film", "24000/1001", 240, "24000/1001"},
    {"Pal", "25", 250, "25/1"},
    {"Ntsc", "30000/1001", 300, "30000/1001"},
};

class SteadyRate : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyRate, MatroskaStartingAtZeroKeepsEveryFrameOnce) {
  const SteadyCase& c = GetParam();
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(Ffmpeg("-f lavfi -i \"" + Barcode(c.rate, 11) +
                     "\" -f lavfi -i sine=r=48000:d=10 -frames:v " + std::to_string(c.frames) +
                     " -c:v libx264 -preset ultrafast -qp 10 -pix_fmt yuv420p -c:a pcm_s16le '" +
                     clip + "'"));
  ASSERT_EQ(Probe(clip, "packet=pts_time", "v:0"), "0.000000");
  const std::string movie = dir.file("movie.mp4");
  const FileRun result = Convert(SameShapeSettings(dir, 0), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
  EXPECT_EQ(Probe(movie, "stream=avg_frame_rate", "v:0"), c.fps);
  std::vector<int> expected(static_cast<size_t>(c.frames));
  for (int i = 0; i < c.frames; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(FrameNumbers(movie), expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyRate, ::testing::ValuesIn(kSteadyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A phone clip: five seconds at 24 frames per second in the dark, five at 30 in daylight,
// stored with the times each frame was taken.
TEST(VariableRate, PhoneClipIsMadeAt2997AndKeepsItsFastStretch) {
  TempDir dir;
  for (const char* container : {"mp4", "mkv"}) {
    const std::string clip = dir.file(std::string("phone.") + container);
    ASSERT_TRUE(Ffmpeg("-f lavfi -i \"" + Barcode("24", 5) + "\" -f lavfi -i \"" +
                       Barcode("30", 5, 120) +
                       "\" -f lavfi -i sine=r=48000:d=10 -filter_complex "
                       "\"[0:v][1:v]concat=n=2:v=1:a=0[v]\" -map \"[v]\" -map 2:a -fps_mode vfr "
                       "-c:v libx264 -preset ultrafast -qp 10 -pix_fmt yuv420p -c:a aac '" +
                       clip + "'"));
    const std::string movie = dir.file(std::string("phone-") + container + ".mp4");
    const FileRun result = Convert(SameShapeSettings(dir, 0), clip, movie);
    ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;
    EXPECT_NE(result.probe.note.find("frame rate varies"), std::string::npos) << result.probe.note;
    EXPECT_EQ(Probe(movie, "stream=avg_frame_rate", "v:0"), "30000/1001") << container;
    std::map<int, int> shown;
    for (int number : FrameNumbers(movie)) ++shown[number];
    int slowLost = 0;
    int fastLost = 0;
    for (int frame = 0; frame < 270; ++frame) {
      if (shown.count(frame) == 0) ++(frame < 120 ? slowLost : fastLost);
    }
    EXPECT_EQ(slowLost, 0) << container;
    EXPECT_LE(fastLost, 3) << container << ": at most 2 % of the 30-frame stretch";
  }
}

}  // namespace
}  // namespace qm::test
