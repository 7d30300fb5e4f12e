// Real files of many containers and codecs converted end to end, checked with ffprobe.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "support/psp_title_reader.h"

namespace qm::test {
namespace {

// This is the length of every clip, matching the -t 2 used to make it; both output streams must
// last this long within 0.25 s.
constexpr double kClipSeconds = 2.0;

struct SourceCase {
  const char* name;    // also the clip's file name
  const char* encode;  // ffmpeg output options for the clip
  int audioChannels;   // of the source; the movie has at most 2
};

// These are the generated inputs: a 320x240 test picture at 25 fps, and a 440 Hz tone at 44.1 or
// 48 kHz.
const std::string kVideoIn = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
const std::string kAudioIn44 = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
const std::string kAudioIn48 = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";

// Each entry makes one clip from the test picture and tone with its own options, one for each
// container and codec pair.
const SourceCase kSources[] = {
    {"mpeg4_mp3.avi", "-c:v mpeg4 -c:a libmp3lame", 1},
    {"mjpeg_pcm.avi", "-c:v mjpeg -pix_fmt yuvj420p -c:a pcm_s16le", 1},
    {"mpeg2_mp2.mpg", "-c:v mpeg2video -c:a mp2 -f mpeg", 1},
    {"mpeg2_ac3.vob", "-c:v mpeg2video -c:a ac3 -f vob", 1},
    {"h264_aac.ts", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", 1},
    {"mpeg2_mp2.ts", "-c:v mpeg2video -c:a mp2", 1},
    {"h264_aac51.mkv", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 6", 6},
    {"vp9_opus.mkv", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", 1},
    {"h264_aac.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", 1},
    {"h264_aac.mov", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac", 1},
    {"wmv2_wmav2.wmv", "-c:v wmv2 -c:a wmav2", 1},
    {"flv1_mp3.flv", "-c:v flv -c:a libmp3lame", 1},
};

// Each entry holds an output format number handed to TestSettings, with the codec, accepted
// profiles and level that ffprobe must report for the movie.
struct FormatCase {
  int format;
  const char* codec;
  std::vector<std::string> profiles;
  const char* level;
};

const FormatCase kFormats[] = {
    {0, "h264", {"Constrained Baseline", "Baseline"}, "13"},
    {1, "mpeg4", {"Simple Profile"}, "3"},
};

// These let gtest print a parameter by its name instead of its bytes.
void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.codec;
}

class ContainerTable : public ::testing::TestWithParam<std::tuple<SourceCase, FormatCase>> {};

TEST_P(ContainerTable, ConvertsToAPlayableMovieWithThumbnail) {
  const auto& [source, format] = GetParam();
  TempDir dir;
  const std::string clip = dir.file(source.name);
  // Sources whose options name ac3 or opus get the 48 kHz tone; all others get the 44.1 kHz one.
  const bool is48k = std::string(source.encode).find("ac3") != std::string::npos ||
                     std::string(source.encode).find("opus") != std::string::npos;
  ASSERT_TRUE(Ffmpeg(kVideoIn + (is48k ? kAudioIn48 : kAudioIn44) + "-t 2 " + source.encode + " '" +
                     clip + "'"))
      << "could not make " << source.name;

  const std::string movie = dir.file("movie.mp4");
  // The table's format number, 0 or 1, picks the codec; the result carries the outcome, the reason
  // and the probe report.
  FileRun result = Convert(TestSettings(dir, format.format), clip, movie);
  ASSERT_EQ(result.outcome, Outcome::Completed) << result.reason;

  ExpectVideoStream(movie, format.codec, format.profiles, format.level, "368", "208");
  EXPECT_EQ(Probe(movie, "stream=codec_name", "a:0"), "aac");
  // Whatever sample rate the source ended up with, the movie must keep it.
  const std::string sourceRate = Probe(clip, "stream=sample_rate", "a:0");
  EXPECT_EQ(Probe(movie, "stream=sample_rate", "a:0"), sourceRate);
  // The settings ask for stereo; a 5.1 source is folded down, a mono one doubled.
  EXPECT_EQ(Probe(movie, "stream=channels", "a:0"), "2") << source.audioChannels;
  for (const char* stream : {"v:0", "a:0"}) {
    EXPECT_NEAR(ToDouble(Probe(movie, "stream=duration", stream)), kClipSeconds, 0.25) << stream;
  }
  EXPECT_EQ(DecodeErrors(movie), "");
  // The clips carry no title tag: the movie is named after the input file.
  const std::string stem = std::filesystem::path(source.name).stem().string();
  EXPECT_EQ(result.probe.title, stem);
  EXPECT_EQ(ReadMovieTitle(ReadBytes(movie)), stem);

  // The thumbnail sits beside the movie with the same stem and a .THM extension, and must be a
  // 160x120 mjpeg picture.
  const std::string thumbnail = dir.file("movie.THM");
  ASSERT_TRUE(std::filesystem::exists(thumbnail));
  EXPECT_EQ(Probe(thumbnail, "stream=codec_name", "v:0"), "mjpeg");
  EXPECT_EQ(Probe(thumbnail, "stream=width", "v:0"), "160");
  EXPECT_EQ(Probe(thumbnail, "stream=height", "v:0"), "120");
}

// Builds a test name such as h264_aac51_mkv_to_h264 from h264_aac51.mkv and h264, turning each
// character that is not a letter or digit into an underscore.
std::string CaseName(const ::testing::TestParamInfo<ContainerTable::ParamType>& info) {
  std::string name =
      std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).codec;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Every source is paired with every format, so 12 sources times 2 formats make 24 cases.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerTable,
                         ::testing::Combine(::testing::ValuesIn(kSources),
                                            ::testing::ValuesIn(kFormats)),
                         CaseName);

}  // namespace
}  // namespace qm::test
