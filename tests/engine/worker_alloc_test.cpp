// The worker's loops allocate nothing per frame or chunk. Global operator new is replaced
// in this executable; it only counts while a test turns counting on, and otherwise
// behaves like the default.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "codec/faac_audio_encoder.h"
#include "codec/x264_video_encoder.h"
#include "codec/xvid_video_encoder.h"
#include "worker_fixture.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow form too: under AddressSanitizer it would otherwise come from the
// sanitizer, and what it allocates would reach the free() below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCounting.load(std::memory_order_relaxed)) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  }
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace qm::test {
namespace {

struct Snapshot {
  int passesLeft;
  long allocations;
};

class WorkerAllocationTest : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    snapshots.reserve(1 << 16);
    sink.onCall = [this] {
      const auto [percent, passesLeft] = sink.calls.back();
      if (percent >= 0 && percent <= 99) snapshots.push_back({passesLeft, gAllocations.load()});
    };
    factory.writer.onFinish = [this] { allocationsAtFinish = gAllocations.load(); };
  }

  // Sound that needs resampling, starts late and has a gap; a picture rate that repeats
  // frames; sound that outlasts the picture; a duration that needs padding.
  void useDemandingSource() {
    const AudioFormat format = Pcm(22050, 1, 16);
    factory.script.audioType = format;
    factory.script.durationHns = 60'000'000;
    factory.script.videoTimes = FrameTimes(100, 0, 400'000);
    auto chunks = AudioChunks(format, 10, 10'000'000, 1'000'000);
    auto later = AudioChunks(format, 30, 25'000'000, 1'000'000);
    chunks.insert(chunks.end(), later.begin(), later.end());
    factory.script.audioChunks = chunks;
    job.video.frameRate = {30000, 1001};
  }

  Ending runCounting() {
    gAllocations = 0;
    gCounting = true;
    const Ending ending = Run();
    gCounting = false;
    return ending;
  }

  // Allocations between the first and the last progress call of one pass.
  long allocationsDuringPass(int passesLeft) const {
    long first = -1;
    long last = -1;
    for (const Snapshot& s : snapshots) {
      if (s.passesLeft != passesLeft) continue;
      if (first < 0) first = s.allocations;
      last = s.allocations;
    }
    EXPECT_GE(first, 0) << "no progress in pass " << passesLeft;
    return last - first;
  }

  std::vector<Snapshot> snapshots;
  long allocationsAtFinish = -1;
};

TEST_F(WorkerAllocationTest, CountingSeesAnAllocation) {
  gAllocations = 0;
  gCounting = true;
  auto block = std::make_unique<int>(7);
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 1);
}

TEST_F(WorkerAllocationTest, SinglePassLoopsAndPaddingAllocateNothing) {
  useDemandingSource();
  ASSERT_EQ(runCounting(), Ending::Completed) << job.failure.reason;
  ASSERT_GT(factory.audio.zeroBytes, 0);  // silence was inserted
  ASSERT_GT(factory.resampler.bytesOut, 0);
  ASSERT_GT(factory.audio.drainedFrames, 0);
  ASSERT_GT(snapshots.size(), 200u);
  EXPECT_EQ(allocationsDuringPass(1), 0);
  // The video tail's last report to the writer's finish: the audio tail, the end padding
  // and the encoder's drain.
  long lastProgress = -1;
  for (const Snapshot& s : snapshots) {
    if (s.passesLeft == 1) lastProgress = s.allocations;
  }
  EXPECT_EQ(allocationsAtFinish, lastProgress);
}

TEST_F(WorkerAllocationTest, BothPassesAllocateNothingInTheirLoops) {
  useDemandingSource();
  job.video.passMode = PassMode::TwoPasses;
  ASSERT_EQ(runCounting(), Ending::Completed) << job.failure.reason;
  EXPECT_EQ(allocationsDuringPass(2), 0);
  EXPECT_EQ(allocationsDuringPass(1), 0);
}

// The real encoders work in buffers made when they open: pictures, sound and the sound's
// drain allocate nothing.
TEST(EncoderAllocationTest, EncodingAllocatesNothingPerFrame) {
  VideoEncoderParams video;
  video.bitrateKbps = 256;
  video.width = 96;
  video.height = 64;
  video.frameRate = {25, 1};
  std::string error;
  std::unique_ptr<VideoEncoder> encoders[] = {X264VideoEncoder::open(video, error),
                                              XvidVideoEncoder::open(video, error)};
  // Fixed arrays: a vector's inlined release next to the replaced operator delete looks
  // mismatched to the compiler.
  static uint8_t picture[96 * 64 * 3 / 2];
  std::fill(std::begin(picture), std::end(picture), uint8_t{128});
  for (auto& encoder : encoders) {
    ASSERT_TRUE(encoder) << error;
    EncodedFrame frame;
    encoder->encode(picture, frame);  // the first picture may set up what the rest reuse
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 30; ++i) {
      picture[static_cast<size_t>(i) * 97] = static_cast<uint8_t>(i * 8);
      encoder->encode(picture, frame);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
  }

  AudioEncoderParams audio;
  audio.bitrateKbps = 128;
  audio.sampleRateHz = 48000;
  audio.channels = 2;
  const auto sound = FaacAudioEncoder::open(audio, error);
  ASSERT_TRUE(sound) << error;
  static int16_t pcm[48000 * 2];
  for (size_t i = 0; i < std::size(pcm); ++i) {
    pcm[i] = static_cast<int16_t>(static_cast<int>(i * 37 % 2000) - 1000);
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pcm), sizeof pcm);
  int frames = 0;
  gAllocations = 0;
  gCounting = true;
  std::span<const uint8_t> frame;
  for (size_t at = 0; at < bytes.size(); at += 4410) {
    std::span<const uint8_t> chunk = bytes.subspan(at, std::min<size_t>(4410, bytes.size() - at));
    while (sound->encode(chunk, frame)) ++frames;
  }
  while (sound->drain(frame)) ++frames;
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_GE(frames, 47);
}

}  // namespace
}  // namespace qm::test
