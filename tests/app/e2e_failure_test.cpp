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
  FailureCode failure;
  const char* detail;  // part of the detail a log gets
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
    {"VideoOnly", VideoOnly, FailureCode::NoSound, "no decodable audio stream"},
    {"AudioOnly", AudioOnly, FailureCode::NoPicture, "no decodable video stream"},
    {"ZeroBytes", ZeroBytes, FailureCode::InputUnreadable, "empty.avi"},
    {"Truncated", Truncated, FailureCode::InputUnreadable, "(error -"},
    {"TextNamedAvi", TextNamedAvi, FailureCode::InputUnreadable, "avformat_open_input: "},
    {"Missing", Missing, FailureCode::InputUnreadable, "No such file or directory"},
    {"NoPictureDelivered", NoPictureDelivered, FailureCode::NoPicture, "before its first frame"},
    {"NoSoundDelivered", NoSoundDelivered, FailureCode::NoSound, "before its first sample"},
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
  EXPECT_EQ(result.failure, GetParam().failure) << result.reason;
  EXPECT_FALSE(result.reason.empty());
  EXPECT_NE(result.detail.find(GetParam().detail), std::string::npos) << result.detail;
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
  EXPECT_EQ(result.failure, FailureCode::OutputNotWritable);
  EXPECT_NE(result.detail.find("No such file or directory"), std::string::npos) << result.detail;
}

// A job the sound encoder cannot meet: 10000 kbit/s is far beyond what AAC-LC spends. (The
// settings' own choices are all within reach; a job spec is not bound to them.)
TEST(Encoder, AJobTheEncoderRefusesFailsWithItsWords) {
  TempDir dir;
  const std::string clip = dir.file("clip.mkv");
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 1 -c:v libx264 "
             "-preset ultrafast -c:a aac '" +
             clip + "'"));
  JobSpec spec = MakeJobSpec(TestSettings(dir, 1), clip, dir.file("movie.mp4"));
  spec.audio.bitrateKbps = 10000;
  FileRun result = ConvertFile(spec);
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(result.failure, FailureCode::EncoderRefused) << result.reason;
  EXPECT_NE(result.detail.find("AAC encoder: 10000 kbit/s"), std::string::npos) << result.detail;
  EXPECT_FALSE(std::filesystem::exists(dir.file("movie.mp4")));
}

// The output folder on a small disk of its own, in a private mount namespace under the
// command line: a 200-KB tmpfs that fills up while the movie is written, or one mounted
// read-only. Each job fails with the code's reason (its detail under --verbose) and leaves
// neither a movie without its index nor a thumbnail.
struct MountCase {
  const char* name;
  const char* mount;  // shell commands that prepare the folder OUT
  const char* reason;
  const char* detail;
};

const MountCase kMountCases[] = {
    {"FullDisk", "mount -t tmpfs -o size=200k tmpfs \"$OUT\"",
     "Failed (the disk holding the movie is full)", "No space left on device (errno 28)"},
    {"ReadOnlyFolder",
     "mount -t tmpfs tmpfs \"$OUT\" && mkdir \"$OUT/100ANV01\" \"$OUT/100MNV01\" && "
     "mount -o remount,ro \"$OUT\"",
     "Failed (the movie cannot be created in its folder)", "Read-only file system (errno 30)"},
};

void PrintTo(const MountCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputDisk : public ::testing::TestWithParam<MountCase> {};

TEST_P(OutputDisk, FailsTheJobWithItsReasonAndLeavesNothingBehind) {
  const MountCase& c = GetParam();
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
    const std::string script = std::string("mount --make-rprivate / && ") + c.mount +
                               " || exit 77; QUILLMARSH_SETTINGS=\"$SETTINGS\" \"$CLI\" "
                               "--verbose --output-folder \"$OUT\" --format " +
                               format +
                               " --video-bitrate 768 \"$CLIP\" </dev/null; echo exit=$?; "
                               "echo left:[$(ls -A \"$OUT/100ANV01\"; ls -A \"$OUT/100MNV01\")]";
    const int status =
        RunCommand("OUT='" + out + "' SETTINGS='" + dir.file("settings.ini") + "' CLI='" + cli +
                       "' CLIP='" + clip + "' unshare -m sh -c '" + script + "'",
                   &output);
    if (status == 77 || output.find("exit=") == std::string::npos)
      GTEST_SKIP() << "no private mount namespace with a tmpfs here: " << output;
    EXPECT_NE(output.find(std::string("clip.mkv: ") + c.reason), std::string::npos) << output;
    EXPECT_NE(output.find(c.detail), std::string::npos) << output;
    EXPECT_NE(output.find("exit=1"), std::string::npos) << output;
    EXPECT_NE(output.find("left:[]"), std::string::npos) << format << ": " << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Mounts, OutputDisk, ::testing::ValuesIn(kMountCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
