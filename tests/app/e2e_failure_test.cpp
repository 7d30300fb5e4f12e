// Inputs that cannot become a movie are refused or fail cleanly, in bounded time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conversion_fixture.h"

namespace qm::test {
namespace {

struct BadInput {
  const char* name;
  // Makes the input in `dir`; returns its path.
  std::string (*make)(const TempDir& dir);
};

std::string VideoOnly(const TempDir& dir) {
  std::string p = dir.file("video_only.mkv");
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -preset ultrafast '" + p +
         "'");
  return p;
}

std::string AudioOnly(const TempDir& dir) {
  std::string p = dir.file("audio_only.mka");
  Ffmpeg("-f lavfi -i sine=sample_rate=44100 -t 1 -c:a aac '" + p + "'");
  return p;
}

std::string ZeroBytes(const TempDir& dir) {
  std::string p = dir.file("empty.avi");
  std::ofstream(p).close();
  return p;
}

std::string Truncated(const TempDir& dir) {
  // An MP4 whose index lies at the end: cut in half, nothing describes its samples.
  std::string p = dir.file("truncated.mp4");
  Ffmpeg(
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 2 -c:v libx264 "
      "-preset ultrafast -c:a aac '" +
      p + "'");
  std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
  return p;
}

std::string TextNamedAvi(const TempDir& dir) {
  std::string p = dir.file("notes.avi");
  std::ofstream(p) << "These are not the pictures you are looking for.\n";
  return p;
}

std::string Missing(const TempDir& dir) {
  return dir.file("no-such-file.avi");
}

const BadInput kBadInputs[] = {
    {"VideoOnly", VideoOnly}, {"AudioOnly", AudioOnly},       {"ZeroBytes", ZeroBytes},
    {"Truncated", Truncated}, {"TextNamedAvi", TextNamedAvi}, {"Missing", Missing},
};

size_t OpenFileCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, FailWithAReasonAndNoMovie) {
  TempDir dir;
  const std::string input = GetParam().make(dir);
  const std::string movie = dir.file("movie.mp4");
  const size_t filesBefore = OpenFileCount();
  ConversionResult result = Convert(TestSettings(dir, 0), input, movie);
  EXPECT_EQ(result.outcome, ConversionOutcome::Failed);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_FALSE(std::filesystem::exists(movie));
  EXPECT_EQ(OpenFileCount(), filesBefore) << "a file was left open";
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, UncreatableOutputFailsWithAReason) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 1 -c:v "
             "libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  ConversionResult result =
      Convert(TestSettings(dir, 1), clip, dir.file("no-such-folder/movie.mp4"));
  EXPECT_EQ(result.outcome, ConversionOutcome::Failed);
  EXPECT_FALSE(result.reason.empty());
}

TEST(OutputFile, AFullDiskFailsTheJobWithItsReason) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 2 -c:v "
             "libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  // Every write to /dev/full fails with "No space left on device".
  const std::string movie = dir.file("movie.mp4");
  std::filesystem::create_symlink("/dev/full", movie);
  for (int format : {0, 1}) {
    ConversionResult result = Convert(TestSettings(dir, format), clip, movie);
    EXPECT_EQ(result.outcome, ConversionOutcome::Failed);
    EXPECT_NE(result.reason.find("write error"), std::string::npos) << result.reason;
  }
}

}  // namespace
}  // namespace qm::test
