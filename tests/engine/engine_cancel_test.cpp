// A cancel reaches every loop of a job: whichever the job is in when the cancel arrives, it
// reports Outcome::Canceled within half a second and keeps the movie it had started.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/conversion_job.h"
#include "settings/conversion_settings.h"
#include "worker_fixture.h"

namespace qm::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kPromptly = 500ms;
// Only a hang guard: a job that never ends fails the test instead of blocking the suite.
constexpr auto kHangGuard = 60s;

// Where the worker tells the test that it has reached the loop under test. With `hold`,
// the worker waits there until the test has sent its cancel, so the cancel arrives right
// in that loop whatever the machine's speed.
class Gate {
 public:
  void arrive(bool hold) {
    std::unique_lock lock(mutex_);
    if (reached_) return;
    reached_ = true;
    changed_.notify_all();
    if (hold) changed_.wait_for(lock, kHangGuard, [this] { return sent_; });
  }
  bool waitReached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [this] { return reached_; });
  }
  void sent() {
    std::lock_guard lock(mutex_);
    sent_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool sent_ = false;
};

class CancelTest : public WorkerTest {
 protected:
  // Starts the job, cancels it once the gate is reached (after `settle`, for a wait that
  // must be under way), and returns its result and how long it took to end after the cancel.
  JobResult runAndCancel(ComponentFactory& components, const std::string& input,
                         std::chrono::milliseconds settle = 0ms) {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<JobResult> result;
    Clock::time_point endedAt;
    JobCallbacks callbacks;
    callbacks.onProbed = [this](const ProbeReport&) { probed = true; };
    callbacks.onProgress = [this](const ProgressReport&) {
      lastReport = Clock::now().time_since_epoch().count();
    };
    callbacks.onFinished = [&](const JobResult& r) {
      std::lock_guard lock(mutex);
      endedAt = Clock::now();
      result = r;
      ended.notify_all();
    };
    std::unique_ptr<Job> job =
        StartJob(MakeJobSpec(settings, input, outputPath), callbacks, components);
    EXPECT_TRUE(gate.waitReached()) << "the job never reached the loop under test";
    std::this_thread::sleep_for(settle);
    const Clock::time_point canceledAt = Clock::now();
    job->cancel();
    gate.sent();
    {
      std::unique_lock lock(mutex);
      EXPECT_TRUE(ended.wait_for(lock, kHangGuard, [&] { return result.has_value(); }))
          << "the job did not end after its cancel";
    }
    job->wait();
    EXPECT_LT(endedAt - canceledAt, kPromptly);
    return result.value_or(JobResult{});
  }

  ConversionSettings settings;
  Gate gate;
  std::atomic<bool> probed{false};
  std::atomic<Clock::rep> lastReport{0};
};

struct LoopCase {
  const char* name;
  // Fills the script and puts the gate where the loop runs.
  void (*arrange)(FakeFactory& f, Gate& gate, ConversionSettings& s);
  std::chrono::milliseconds settle;
  bool movieKept;  // the cancel came in the movie-writing pass, after its first picture
  void (*check)(const FakeFactory& f);  // that the loop stopped early
};

void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.name;
}

class CancelInLoopTest : public CancelTest, public ::testing::WithParamInterface<LoopCase> {};

constexpr int64_t kSecond = 10'000'000;

const LoopCase kLoops[] = {
    // One second of picture, an hour of sound and a header that says an hour: the picture
    // is repeated along the sound.
    {"end_padding_of_an_hour",
     [](FakeFactory& f, Gate& gate, ConversionSettings&) {
       f.script.durationHns = 3600 * kSecond;
       f.script.videoTimes = FrameTimes(25, 0, 400'000);
       f.script.audioChunks = AudioChunks(f.script.audioType, 36000, 0, kSecond / 10);
       f.video.onEncode = [&f, &gate] {
         if (f.video.encodedFrames.size() > 200) gate.arrive(true);
       };
     },
     0ms, true, [](const FakeFactory& f) { EXPECT_LT(f.video.encodedFrames.size(), 5000u); }},
    // Nine seconds of sound after one second of picture.
    {"audio_tail",
     [](FakeFactory& f, Gate& gate, ConversionSettings&) {
       f.script.durationHns = 10 * kSecond;
       f.script.videoTimes = FrameTimes(25, 0, 400'000);
       f.script.audioChunks = AudioChunks(f.script.audioType, 100, 0, kSecond / 10);
       f.audio.onEncode = [&f, &gate] {
         if (f.audio.bytesIn > 3 * 192'000) gate.arrive(true);
       };
     },
     0ms, true, [](const FakeFactory& f) { EXPECT_LT(f.audio.bytesIn, 6 * 192'000); }},
    // An encoder that keeps handing out frames when drained.
    {"aac_drain",
     [](FakeFactory& f, Gate& gate, ConversionSettings&) {
       f.script.durationHns = 2 * kSecond;
       f.script.videoTimes = FrameTimes(50, 0, 400'000);
       f.script.audioChunks = AudioChunks(f.script.audioType, 20, 0, kSecond / 10);
       f.audio.extraFlushes = 1'000'000;
       f.audio.onFlush = [&gate] { gate.arrive(true); };
     },
     0ms, true, [](const FakeFactory& f) { EXPECT_LT(f.audio.drainedFrames, 10); }},
    // Sound far ahead of the first picture is encoded while the picture is waited for: a
    // cancel then leaves a movie without a single picture, which is not kept.
    {"sound_before_the_first_picture",
     [](FakeFactory& f, Gate& gate, ConversionSettings&) {
       f.script.durationHns = 2 * kSecond;
       f.script.videoTimes = FrameTimes(50, 0, 400'000);
       f.script.audioChunks = AudioChunks(f.script.audioType, 20, 0, kSecond / 10);
       f.script.videoDeferredUntilChunk = 15;
       f.audio.onEncode = [&gate] { gate.arrive(true); };
     },
     0ms, false, [](const FakeFactory& f) { EXPECT_TRUE(f.video.encodedFrames.empty()); }},
    // Between two passes the source waits ten seconds before each of its rebuilds.
    {"rebuild_wait_between_passes",
     [](FakeFactory& f, Gate& gate, ConversionSettings& s) {
       s.multipass = 1;
       CurrentSourceRebuildPolicy() = SourceRebuildPolicy{50, 10'000};
       f.script.durationHns = 2 * kSecond;
       f.script.videoTimes = FrameTimes(50, 0, 400'000);
       f.script.audioChunks = AudioChunks(f.script.audioType, 20, 0, kSecond / 10);
       f.source.onClose = [&gate] { gate.arrive(false); };
     },
     200ms, false, [](const FakeFactory& f) { EXPECT_EQ(f.source.reopens, 0); }},
};

TEST_P(CancelInLoopTest, EndsPromptlyAsCanceledKeepingTheStartedMovie) {
  const LoopCase& c = GetParam();
  c.arrange(factory, gate, settings);
  const JobResult result = runAndCancel(factory, "input.avi", c.settle);
  EXPECT_EQ(result.outcome, Outcome::Canceled) << result.reason;
  c.check(factory);
  if (c.movieKept) {
    EXPECT_EQ(result.outputPath, outputPath);
    EXPECT_TRUE(outputExists());
    EXPECT_EQ(factory.writer.finishes, 1) << "the partial movie gets its index";
  } else {
    EXPECT_TRUE(result.outputPath.empty());
    EXPECT_FALSE(outputExists());
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, CancelInLoopTest, ::testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// A named pipe as the input, fed by a writer that sends part of a movie and then stalls
// with the pipe still open: the reads wait for data that never comes.
class FifoWriter {
 public:
  FifoWriter(std::string fifo, std::vector<uint8_t> bytes)
      : thread_([this, fifo = std::move(fifo), bytes = std::move(bytes)](std::stop_token stop) {
          feed(fifo, bytes, stop);
        }) {}
  bool allSent() const { return allSent_; }

 private:
  void feed(const std::string& fifo, const std::vector<uint8_t>& bytes, std::stop_token stop) {
    int fd = -1;
    // Opening for writing fails until a reader has the pipe open.
    while (fd < 0 && !stop.stop_requested()) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(10ms);
    }
    size_t sent = 0;
    while (fd >= 0 && sent < bytes.size() && !stop.stop_requested()) {
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 20) <= 0) continue;
      const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) break;
    }
    allSent_ = sent == bytes.size();
    // Stalls: the pipe stays open, nothing more comes.
    while (!stop.stop_requested()) std::this_thread::sleep_for(10ms);
    if (fd >= 0) close(fd);
  }

  std::atomic<bool> allSent_{false};
  std::jthread thread_;  // last: it uses the members above
};

TEST_F(CancelTest, ABlockedReadOfANamedPipeEndsPromptly) {
  const std::string clip = folder + "/clip.ts";
  ASSERT_TRUE(
      Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=20 -f lavfi -i "
             "sine=frequency=440:duration=20 -c:v mpeg2video -b:v 800k -c:a mp2 '" +
             clip + "'"));
  std::vector<uint8_t> bytes = ReadBytes(clip);
  bytes.resize(bytes.size() / 4);  // the first five seconds or so
  const std::string fifo = folder + "/pipe.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FifoWriter writer(fifo, bytes);
  // The gate opens once the movie is started, everything sent, and the job has made
  // nothing for a while: it waits in a read.
  std::jthread watch([&](std::stop_token stop) {
    auto quiet = [&] {
      const auto last = Clock::time_point(Clock::duration(lastReport.load()));
      return probed && writer.allSent() && Clock::now() - last > 700ms;
    };
    while (!stop.stop_requested() && !quiet()) std::this_thread::sleep_for(20ms);
    gate.arrive(false);
  });
  const JobResult result = runAndCancel(RealComponentFactory(), fifo);
  EXPECT_EQ(result.outcome, Outcome::Canceled) << result.reason;
  ASSERT_TRUE(probed);
  ASSERT_EQ(result.outputPath, outputPath);
  EXPECT_EQ(Probe(outputPath, "stream=codec_name", "v:0"), "mpeg4");
  EXPECT_EQ(DecodeErrors(outputPath), "");
}

TEST_F(CancelTest, ANamedPipeWithoutAWriterEndsPromptlyWithoutAMovie) {
  const std::string fifo = folder + "/pipe.ts";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::jthread watch([&] {
    std::this_thread::sleep_for(300ms);
    gate.arrive(false);
  });
  const JobResult result = runAndCancel(RealComponentFactory(), fifo);
  EXPECT_EQ(result.outcome, Outcome::Canceled) << result.reason;
  EXPECT_FALSE(probed);
  EXPECT_TRUE(result.outputPath.empty());
  EXPECT_FALSE(outputExists());
}

}  // namespace
}  // namespace qm::test
