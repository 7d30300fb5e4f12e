// Damaged copies of small clips of nine containers through the real engine: bits flipped,
// files cut, chunks repeated, ranges zeroed. Each copy ends in one outcome within its time
// budget; a failed one leaves nothing in the output folder; a movie made of one holds a
// picture and a sound, is never much longer than its clip, and its sound is never much
// longer than its picture unless the copy's own sound is.
//
// QM_FUZZ_SEED and QM_FUZZ_MUTANTS make other copies, and more of them (scripts/
// fuzz_rerun.sh runs it at scale); QM_FUZZ_KEEP names a folder that receives every copy
// that broke a rule. Each copy is made from the seed and its own number alone, so one can
// be made again without the others (the clips are made bit-exact: a container's random
// identifiers would move the damage). Every run prints its tallies on lines starting "fuzz".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "conversion_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qm::test {
namespace {

namespace fs = std::filesystem;

constexpr double kClipSeconds = 2;
constexpr uint64_t kDefaultSeed = 20261213;
constexpr uint64_t kDefaultMutants = 216;  // 24 of each clip: a short run for every build
constexpr auto kBudget = std::chrono::seconds(30);
// Sound this much longer than the picture is a fault, unless the copy's own sound is; the
// slack covers the last frames of each stream in movies of a fraction of a second.
constexpr double kMostSoundPerPicture = 1.2;
constexpr double kSoundSlackSeconds = 0.25;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return (end != nullptr && *end == '\0') ? value : fallback;
}

// Seconds of picture and of sound; -1 where a stream is missing or has no length.
struct StreamSeconds {
  double video = -1;
  double audio = -1;
};

AVFormatContext* OpenMedia(const std::string& path) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (avformat_find_stream_info(format, nullptr) < 0) avformat_close_input(&format);
  return format;
}

// The movie's streams as its index says: each one's duration, when it holds any sample.
StreamSeconds MovieStreams(const std::string& path) {
  StreamSeconds seconds;
  AVFormatContext* format = OpenMedia(path);
  if (format == nullptr) return seconds;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->nb_frames <= 0 || stream->duration <= 0) continue;
    const double length = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) seconds.video = length;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) seconds.audio = length;
  }
  avformat_close_input(&format);
  return seconds;
}

// What the copy's packets span, per stream, from the first stamp to the end of the last.
StreamSeconds PacketSpans(const std::string& path) {
  StreamSeconds seconds;
  AVFormatContext* format = OpenMedia(path);
  if (format == nullptr) return seconds;
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  std::map<int, std::pair<double, double>> spans;  // stream: first, end
  AVPacket* packet = av_packet_alloc();
  while (packet != nullptr && av_read_frame(format, packet) >= 0) {
    const int index = packet->stream_index;
    if ((index == video || index == audio) && packet->pts != AV_NOPTS_VALUE) {
      const double base = av_q2d(format->streams[index]->time_base);
      const double start = static_cast<double>(packet->pts) * base;
      const double end = start + static_cast<double>(std::max<int64_t>(packet->duration, 0)) * base;
      auto [at, fresh] = spans.try_emplace(index, start, end);
      if (!fresh) {
        at->second.first = std::min(at->second.first, start);
        at->second.second = std::max(at->second.second, end);
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  if (spans.count(video)) seconds.video = spans[video].second - spans[video].first;
  if (spans.count(audio)) seconds.audio = spans[audio].second - spans[audio].first;
  return seconds;
}

// One damaged copy of `bytes`; the kind of damage cycles with `index`.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& bytes, uint64_t index, std::mt19937& rng) {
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

// The encoders and the file name of each clip; the name's extension picks the container.
const char* const kClipArgs[] = {
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac clip.mp4",
    "-c:v mpeg4 -c:a mp3 clip.avi",
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac clip.mkv",
    "-c:v mpeg2video -c:a mp2 clip.ts",
    "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac clip.mov",
    "-c:v libvpx -deadline realtime -c:a libvorbis clip.webm",
    "-c:v wmv2 -c:a wmav2 clip.wmv",
    "-c:v flv -c:a mp3 -ar 22050 clip.flv",
    "-c:v mpeg1video -c:a mp2 clip.mpg",
};
constexpr size_t kClips = std::size(kClipArgs);

struct Tallies {
  int completed = 0;
  int failed = 0;
  int overBudget = 0;
  int leftBehind = 0;       // a failed copy left files in the output folder
  int emptyMovies = 0;      // a movie without a picture or a sound
  int overlongMovies = 0;   // far longer than the clip
  int longSound = 0;        // sound more than kMostSoundPerPicture of the picture
  int longSoundInCopy = 0;  // ... as in the copy itself
  std::map<std::string, int> reasons;
};

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A reason as it reads for any copy: the copy's path left out.
std::string WithoutPath(std::string reason, const std::string& path) {
  for (size_t at = reason.find(path); at != std::string::npos; at = reason.find(path, at)) {
    reason.replace(at, path.size(), "COPY");
  }
  return reason;
}

void PrintTallies(uint64_t seed, uint64_t mutants, const Tallies& t) {
  std::printf(
      "fuzz: seed %llu, %llu copies: %d completed, %d failed, %d over the %llds budget\n"
      "fuzz: failed copies that left files: %d; movies without a picture or a sound: %d; "
      "movies over %gx the clip: %d\n"
      "fuzz: sound over %gx the picture + %gs: %d (and %d where the copy's own sound is)\n",
      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(mutants), t.completed,
      t.failed, t.overBudget, static_cast<long long>(kBudget.count()), t.leftBehind, t.emptyMovies,
      4.0, t.overlongMovies, kMostSoundPerPicture, kSoundSlackSeconds, t.longSound,
      t.longSoundInCopy);
  for (const auto& [reason, count] : t.reasons) {
    std::printf("fuzz: failed %4d: %s\n", count, reason.c_str());
  }
  std::fflush(stdout);
}

TEST(FuzzSmoke, EveryDamagedCopyEndsOnceInTimeLeavingNothingOrASoundMovie) {
  const uint64_t seed = EnvNumber("QM_FUZZ_SEED", kDefaultSeed);
  const uint64_t mutants = EnvNumber("QM_FUZZ_MUTANTS", kDefaultMutants);
  const char* keepFolder = std::getenv("QM_FUZZ_KEEP");
  TempDir dir;
  const std::string out = dir.file("out");
  fs::create_directory(out);

  std::vector<std::vector<uint8_t>> originals;
  std::vector<std::string> names;
  for (const char* args : kClipArgs) {
    const std::string text(args);
    const std::string name = text.substr(text.rfind(' ') + 1);
    const std::string clip = dir.file(name);
    ASSERT_TRUE(
        Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25 -f lavfi -i sine=sample_rate=22050 "
               "-t 2 -fflags +bitexact -flags +bitexact " +
               text.substr(0, text.rfind(' ') + 1) + "'" + clip + "'"));
    originals.push_back(ReadBytes(clip));
    ASSERT_FALSE(originals.back().empty()) << name;
    names.push_back(name);
  }

  Tallies t;
  for (uint64_t i = 0; i < mutants; ++i) {
    const size_t clip = i % kClips;
    const uint64_t round = i / kClips;
    std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(i)};
    std::mt19937 rng(seq);
    const std::string mutant = dir.file("mutant-" + names[clip]);
    WriteBytes(mutant, Mutate(originals[clip], round, rng));
    const std::string movie = out + "/movie.mp4";
    ConversionSettings settings = TestSettings(dir, static_cast<int>(round % 2));
    settings.width = 96;
    settings.height = 64;
    const auto start = std::chrono::steady_clock::now();
    const FileRun result = ConvertWithin(settings, mutant, movie);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string which = names[clip] + " copy " + std::to_string(i);
    bool broken = false;
    auto breaks = [&](bool rule, const std::string& what) {
      if (rule) return;
      ADD_FAILURE() << which << " (seed " << seed << "): " << what;
      broken = true;
    };

    if (result.outcome == Outcome::Canceled) {
      ++t.overBudget;
      breaks(false, "ran past its budget (" + std::to_string(seconds) + " s)");
    } else if (result.outcome == Outcome::Failed) {
      ++t.failed;
      ++t.reasons[WithoutPath(result.reason, mutant)];
      breaks(!result.reason.empty(), "failed without a reason");
      const std::vector<std::string> left = FolderEntries(out);
      if (!left.empty()) ++t.leftBehind;
      breaks(left.empty(), "failed (" + result.reason + ") and left " +
                               (left.empty() ? std::string() : left.front()));
    } else {
      ++t.completed;
      const StreamSeconds made = MovieStreams(movie);
      const bool whole = made.video > 0 && made.audio > 0;
      if (!whole) ++t.emptyMovies;
      breaks(whole, "its movie lacks a picture or a sound");
      const double longest = std::max(made.video, made.audio);
      if (longest > 4 * kClipSeconds) ++t.overlongMovies;
      breaks(longest <= 4 * kClipSeconds, "its movie lasts " + std::to_string(longest) + " s");
      if (whole && made.audio > kMostSoundPerPicture * made.video + kSoundSlackSeconds) {
        const StreamSeconds copy = PacketSpans(mutant);
        const bool asInCopy = copy.video > 0 && copy.audio > kMostSoundPerPicture * copy.video;
        ++(asInCopy ? t.longSoundInCopy : t.longSound);
        breaks(asInCopy, "its movie has " + std::to_string(made.audio) + " s of sound to " +
                             std::to_string(made.video) + " s of picture");
      }
    }
    if (broken && keepFolder != nullptr) {
      std::error_code error;
      fs::copy_file(mutant,
                    fs::path(keepFolder) / ("copy-" + std::to_string(i) + "-" + names[clip]),
                    fs::copy_options::overwrite_existing, error);
    }
    for (const std::string& name : FolderEntries(out)) fs::remove(out + "/" + name);
  }
  PrintTallies(seed, mutants, t);
  // Most damage still leaves something to convert: the copies reach the engine's loops.
  EXPECT_GT(t.completed, static_cast<int>(mutants / 4));
}

}  // namespace
}  // namespace qm::test
