// Files whose clock lies, converted by quillmarsh-cli as a child process: streams that end
// early, durations that are missing or wrong, timestamps that jump. Each movie must end
// with its content, in bounded time and memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/media_fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

const std::string kCli = std::string(QM_BINARY_DIR) + "/quillmarsh-cli";
constexpr long kMaxPeakKb = 150 * 1024;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's shadow memory and quarantine are not the program's own.
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

struct ChildRun {
  int exitCode = -1;  // -1 when it did not exit by itself
  bool timedOut = false;
  double seconds = 0;
  long peakKb = 0;
};

// Runs the command line on `input` with its own settings file; kills it after
// `budgetSeconds`. The peak memory is the child's own, from wait4.
ChildRun RunCli(const std::string& settings, const std::string& outFolder, const std::string& input,
                double budgetSeconds) {
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QUILLMARSH_SETTINGS", settings.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execl(kCli.c_str(), "quillmarsh-cli", "--format", "mpeg4", "--size", "96x64", "--output-folder",
          outFolder.c_str(), input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (done < 0 || elapsed.count() > budgetSeconds) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

std::string MovieIn(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    if (entry.path().extension() == ".mp4") return entry.path().string();
  }
  return {};
}

double Seconds(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1;
  }
}

// The header's "duration" of an FLV file becomes `seconds`.
bool SetFlvDuration(const std::string& path, double seconds) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  const char kKey[] = "duration";
  auto at = std::search(bytes.begin(), bytes.end(), kKey, kKey + 8);
  if (at == bytes.end() || at + 17 > bytes.end()) return false;
  uint64_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  for (int i = 0; i < 8; ++i) at[9 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  WriteBytes(path, bytes);
  return true;
}

// An AVI header where every frame of both streams lasts `seconds`: the main header's
// microseconds per frame and each stream header's scale / rate.
bool ClaimFrameDuration(const std::string& path, uint32_t seconds) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  auto put = [&bytes](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto find = [&bytes](const char* tag, size_t from) {
    const auto at = std::search(bytes.begin() + static_cast<long>(from), bytes.end(), tag, tag + 4);
    return at == bytes.end() ? std::string::npos : static_cast<size_t>(at - bytes.begin());
  };
  const size_t main = find("avih", 0);
  if (main == std::string::npos || main + 12 > bytes.size()) return false;
  put(main + 8, seconds * 1'000'000);
  int streams = 0;
  for (size_t at = find("strh", 0); at != std::string::npos && at + 36 <= bytes.size();
       at = find("strh", at + 4)) {
    put(at + 28, seconds);  // dwScale
    put(at + 32, 1);        // dwRate
    ++streams;
  }
  WriteBytes(path, bytes);
  return streams == 2;
}

const std::string kPicture = "-f lavfi -i testsrc2=size=96x64:rate=25:duration=";
const std::string kSound = "-f lavfi -i sine=sample_rate=22050:duration=";
const std::string kCodecs = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac ";
// For the long clips: nothing to encode in the sound, so that making them is quick.
const std::string kQuickCodecs = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le ";

// Makes `name` in the folder from the ffmpeg arguments; returns its path, or an empty one
// when ffmpeg failed.
std::string MakeInput(const TempDir& dir, const char* name, const std::string& args) {
  const std::string path = dir.file(name);
  return Ffmpeg(args + "'" + path + "'") ? path : "";
}

struct TimingCase {
  const char* name;
  // Makes the input in the folder; returns its path (empty on failure).
  std::function<std::string(const TempDir&)> make;
  double contentSeconds;  // where the movie must end, give or take a second
  double budgetSeconds;   // a hang guard, not a speed target
};

const TimingCase kCases[] = {
    {"sound_ends_at_10s_of_5min",
     [](const TempDir& dir) {
       return MakeInput(dir, "in.mkv", kPicture + "300 " + kSound + "10" + kQuickCodecs);
     },
     300, 240},
    {"picture_ends_at_20s_of_10min",
     [](const TempDir& dir) {
       return MakeInput(dir, "in.mkv", kPicture + "20 " + kSound + "600" + kQuickCodecs);
     },
     600, 240},
    {"written_to_a_pipe_without_duration",
     [](const TempDir& dir) {
       const std::string path = dir.file("in.mkv");
       const int status = RunCommand("ffmpeg -nostdin -v error " + kPicture + "3 " + kSound + "3" +
                                     kCodecs + "-f matroska - | cat > '" + path + "'");
       return status == 0 ? path : "";
     },
     3, 60},
    {"header_says_one_day_over_3s",
     [](const TempDir& dir) {
       const std::string path = MakeInput(dir, "in.flv", kPicture + "3 " + kSound + "3" + kCodecs);
       return !path.empty() && SetFlvDuration(path, 86400) ? path : "";
     },
     3, 60},
    {"download_cut_at_40_percent",
     [](const TempDir& dir) {
       const std::string path = MakeInput(
           dir, "in.mp4", kPicture + "8 " + kSound + "8" + kCodecs + "-movflags +faststart ");
       if (path.empty()) return path;
       std::vector<uint8_t> bytes = ReadBytes(path);
       bytes.resize(bytes.size() * 4 / 10);
       WriteBytes(path, bytes);
       return path;
     },
     3.2, 60},
    {"each_stream_jumps_700s_ahead",
     [](const TempDir& dir) {
       return MakeInput(
           dir, "in.mkv",
           kPicture + "3 " + kSound + "3" +
               " -vf 'setpts=PTS+gte(T\\,1)*700/TB' -af 'asetpts=PTS+gte(T\\,1.5)*700/TB'" +
               kCodecs);
     },
     3, 60},
    // A header that says every frame of picture and sound lasts 2590 s: one second of
    // content claims 29.5 hours. It is a second of movie, made in a moment.
    {"header_claims_2590s_a_frame",
     [](const TempDir& dir) {
       const std::string path = MakeInput(
           dir, "in.avi", kPicture + "1 " + kSound + "1" + " -c:v mpeg4 -q:v 20 -c:a libmp3lame ");
       return !path.empty() && ClaimFrameDuration(path, 2590) ? path : "";
     },
     1, 10},
};

void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.name;
}

class CliTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(CliTimingTest, TheMovieEndsWithItsContentInBoundedTimeAndMemory) {
  const TimingCase& c = GetParam();
  TempDir dir;
  const std::string input = c.make(dir);
  ASSERT_FALSE(input.empty());
  const ChildRun run = RunCli(dir.file("settings.ini"), dir.file("out"), input, c.budgetSeconds);
  ASSERT_FALSE(run.timedOut) << "still running after " << c.budgetSeconds << " s";
  EXPECT_EQ(run.exitCode, 0);
  if (kMeasuresMemory) {
    EXPECT_LE(run.peakKb, kMaxPeakKb);
  }
  const std::string movie = MovieIn(dir.file("out"));
  ASSERT_FALSE(movie.empty());
  const double seconds = Seconds(Probe(movie, "format=duration", ""));
  EXPECT_NEAR(seconds, c.contentSeconds, 1.0) << movie;
  EXPECT_EQ(DecodeErrors(movie), "");
}

INSTANTIATE_TEST_SUITE_P(Clocks, CliTimingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
