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

// A picture stream described in the header whose packets are all gone: the movie and its
// thumbnail were started before the first picture was missed.
std::string NoPictureDelivered(const TempDir& dir) {
  std::string p = dir.file("no_picture.mkv");
  Ffmpeg(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 1 -c:v mpeg4 "
      "-bsf:v noise=dropamount=1 -c:a aac '" +
      p + "'");
  return p;
}

// Likewise a sound stream without a packet, missed after the thumbnail was written.
std::string NoSoundDelivered(const TempDir& dir) {
  std::string p = dir.file("no_sound.mkv");
  Ffmpeg(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine -t 1 -c:v mpeg4 "
      "-c:a aac -bsf:a noise=dropamount=1 '" +
      p + "'");
  return p;
}

std::string Missing(const TempDir& dir) {
  return dir.file("no-such-file.avi");
}

const BadInput kBadInputs[] = {
    {"VideoOnly", VideoOnly},
    {"AudioOnly", AudioOnly},
    {"ZeroBytes", ZeroBytes},
    {"Truncated", Truncated},
    {"TextNamedAvi", TextNamedAvi},
    {"Missing", Missing},
    {"NoPictureDelivered", NoPictureDelivered},
    {"NoSoundDelivered", NoSoundDelivered},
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
  FileRun result = Convert(TestSettings(dir, 0), input, movie);
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_FALSE(std::filesystem::exists(movie));
  EXPECT_FALSE(std::filesystem::exists(dir.file("movie.THM")));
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
  FileRun result = Convert(TestSettings(dir, 1), clip, dir.file("no-such-folder/movie.mp4"));
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_FALSE(result.reason.empty());
}

// A disk that fills up while the movie is written: a 200-KB tmpfs in a private mount
// namespace under the command line. The job fails with its reason and leaves neither the
// movie without its index nor its thumbnail.
TEST(OutputFile, AFullDiskFailsTheJobAndLeavesNothingBehind) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 4 -c:v "
             "libx264 -preset ultrafast -c:a aac '" +
             clip + "'"));
  const std::string cli = std::string(QM_BINARY_DIR) + "/quillmarsh-cli";
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  for (const char* format : {"h264", "mpeg4"}) {
    std::string output;
    const int status = RunCommand(
        "unshare -m sh -c \"mount --make-rprivate / && mount -t tmpfs -o size=200k tmpfs '" + out +
            "' || exit 77; QUILLMARSH_SETTINGS='" + dir.file("settings.ini") + "' '" + cli +
            "' --output-folder '" + out + "' --format " + format + " --video-bitrate 768 '" + clip +
            "' </dev/null; echo exit=\\$?; echo left:[\\$(ls -A '" + out + "/100ANV01'; ls -A '" +
            out + "/100MNV01')]\"",
        &output);
    if (status == 77 || output.find("exit=") == std::string::npos)
      GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << output;
    EXPECT_NE(output.find("clip.mkv: Failed (write error"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
    EXPECT_NE(output.find("left:[]"), std::string::npos) << format << ": " << output;
  }
}

}  // namespace
}  // namespace qm::test
