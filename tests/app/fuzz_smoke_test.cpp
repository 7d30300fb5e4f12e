// Damaged copies of small clips through the real engine: bits flipped, files cut, chunks
// repeated, ranges zeroed. Each copy must end in one outcome within its time budget, and
// a movie made of one is never much longer than the clip it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "conversion_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qm::test {
namespace {

constexpr double kClipSeconds = 2;
constexpr int kMutantsPerClip = 50;
constexpr auto kBudget = std::chrono::seconds(30);

// The movie's duration in seconds as libavformat reads it; -1 when it cannot be read.
double MovieSeconds(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  double seconds = -1;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  avformat_close_input(&format);
  return seconds;
}

// One damaged copy of `bytes`; the kind of damage cycles with `index`.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& bytes, int index, std::mt19937& rng) {
  std::vector<uint8_t> out = bytes;
  auto below = [&rng](size_t n) {
    return std::uniform_int_distribution<size_t>(0, std::max<size_t>(n, 1) - 1)(rng);
  };
  const size_t size = out.size();
  const size_t span = 16 + below(size / 8);
  switch (index % 4) {
    case 0:  // bits flipped
      for (size_t n = 1 + below(16); n > 0; --n) out[below(size)] ^= uint8_t(1u << below(8));
      break;
    case 1:  // cut short
      out.resize(size / 10 + below(size - size / 10));
      break;
    case 2: {  // a chunk repeated elsewhere
      const size_t from = below(size - std::min(span, size));
      const std::vector<uint8_t> chunk(out.begin() + from,
                                       out.begin() + std::min(from + span, size));
      out.insert(out.begin() + below(size), chunk.begin(), chunk.end());
      break;
    }
    default: {  // a range zeroed
      const size_t from = below(size);
      std::fill(out.begin() + from, out.begin() + std::min(from + span, size), 0);
      break;
    }
  }
  return out;
}

// Converts with a watchdog: past the budget the job is canceled, which the test reports.
FileRun ConvertWithin(const ConversionSettings& settings, const std::string& input,
                      const std::string& output) {
  std::stop_source cancel;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    if (!finished.wait_for(guard, kBudget, [&] { return done; })) cancel.request_stop();
  });
  FileRun result = ConvertFile(MakeJobSpec(settings, input, output), nullptr, cancel.get_token());
  {
    std::lock_guard guard(lock);
    done = true;
  }
  finished.notify_all();
  watchdog.join();
  return result;
}

const char* const kClipArgs[] = {
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac clip.mp4",
    "-c:v mpeg4 -c:a mp3 clip.avi",
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac clip.mkv",
    "-c:v mpeg2video -c:a mp2 clip.ts",
};

TEST(FuzzSmoke, EveryDamagedCopyEndsOnceInTimeAndNoMovieOutgrowsItsClip) {
  TempDir dir;
  std::mt19937 rng(20261213);  // fixed: the same copies every run
  int completed = 0;
  for (const char* args : kClipArgs) {
    const std::string text(args);
    const std::string name = text.substr(text.rfind(' ') + 1);
    const std::string clip = dir.file(name);
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine=sample_rate=22050 "
               "-t 2 " +
               text.substr(0, text.rfind(' ') + 1) + "'" + clip + "'"));
    const std::vector<uint8_t> original = ReadBytes(clip);
    ASSERT_FALSE(original.empty());
    for (int i = 0; i < kMutantsPerClip; ++i) {
      const std::string mutant = dir.file("mutant-" + name);
      WriteBytes(mutant, Mutate(original, i, rng));
      const std::string movie = dir.file("movie.mp4");
      ConversionSettings settings = TestSettings(dir, i % 2);
      settings.width = 96;
      settings.height = 64;
      const auto start = std::chrono::steady_clock::now();
      const FileRun result = ConvertWithin(settings, mutant, movie);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::string which = name + " mutant " + std::to_string(i);
      ASSERT_NE(result.outcome, Outcome::Canceled)
          << which << " ran past its budget (" << seconds << " s)";
      if (result.outcome == Outcome::Failed) {
        EXPECT_FALSE(result.reason.empty()) << which;
      } else {
        ++completed;
        const double movieSeconds = MovieSeconds(movie);
        EXPECT_GT(movieSeconds, 0) << which;
        EXPECT_LE(movieSeconds, 4 * kClipSeconds) << which;
      }
      std::filesystem::remove(movie);
      std::filesystem::remove(dir.file("movie.THM"));
    }
  }
  // Most damage still leaves something to convert: the copies reach the engine's loops.
  EXPECT_GT(completed, kMutantsPerClip);
}

}  // namespace
}  // namespace qm::test
