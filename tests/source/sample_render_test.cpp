/*
 * Tests SampleRender, a sink that queues delivered samples until a reader pops them. The tests
 * cover the count limit, where one delivery over the limit is admitted and the next waits for
 * room. They also cover raising that limit up to a ceiling, a byte ceiling with DropOldest, the
 * effects of Stop, Pause and end of stream, the reader's wait, buffer reuse, and which media types
 * are accepted. The fixture connects as YV12 video and runs. Each sample's start time is its
 * index, so pops reveal the order, and eventually polls conditions set on another thread.
 */
#include "source/sample_render.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

// This is the baseline video type the video filter accepts. The type table varies one field of it
// per case.
ConnectionType yv12Type() {
  ConnectionType type;
  type.majorType = MajorType::Video;
  type.subtype = ConnectionSubtype::YV12;
  type.formatType = ConnectionFormat::VideoInfo;
  type.hasFormatBlock = true;
  return type;
}

// The format tag and channel count are what the audio cases vary.
ConnectionType pcmType(uint16_t tag, uint16_t channels) {
  ConnectionType type;
  type.majorType = MajorType::Audio;
  type.subtype = ConnectionSubtype::PCM;
  type.formatType = ConnectionFormat::WaveFormatEx;
  type.hasFormatBlock = true;
  type.audio.formatTag = tag;
  type.audio.channels = channels;
  return type;
}

// Waits (bounded) until `done` holds; the bound only guards against a hang.
template <class Condition>
bool eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class SampleRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    render.SetStreamKind(StreamKind::Video);
    ASSERT_EQ(render.Connect(yv12Type()), kSrOk);
    render.Pause();
    render.Run();
  }

  // The data byte is the low 8 bits of the start time, so data()[0] identifies the sample. For
  // example, deliver(10) carries the byte 10 and ends at 11.
  SrResult deliver(int64_t startHns) {
    const uint8_t byte = static_cast<uint8_t>(startHns);
    return render.Receive(&byte, 1, startHns, startHns + 1);
  }

  // Delivers samples 0..count-1 on a streaming thread of its own, counting admissions.
  void startProducer(int count) {
    // results is written only on this thread and read only after join, so it needs no lock.
    producer = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        results.push_back(deliver(i));
        delivered.fetch_add(1);
      }
    });
  }

  // Stop comes before join because Stop releases a delivery blocked waiting for room. Without it,
  // join could hang.
  void TearDown() override {
    render.Stop();
    if (producer.joinable()) producer.join();
  }

  // Pops one sample and returns its start time, or -1 when there was none.
  int64_t pop() {
    SamplePtr sample;
    // Any code other than kSrOk, whether not ready or ended, is reported as -1.
    if (render.GetSample(sample) != kSrOk) return -1;
    return sample->startTimeHns();
  }

  SampleRender render;
  std::thread producer;
  std::atomic<int> delivered{0};
  std::vector<SrResult> results;
};

// With the initial limit of 5, six deliveries (5 + 1) are admitted and the seventh waits. A single
// pop lets it in.
TEST_F(SampleRenderTest, QueueHoldsLimitPlusOneAndOneTakeAdmitsTheNext) {
  startProducer(7);
  ASSERT_TRUE(eventually([&] { return render.deliveryWaiting(); }));
  EXPECT_EQ(delivered.load(), 6);
  EXPECT_EQ(render.queuedCount(), 6);

  EXPECT_EQ(pop(), 0);
  ASSERT_TRUE(eventually([&] { return delivered.load() == 7; }));
  producer.join();
  for (int64_t expected = 1; expected < 7; ++expected) EXPECT_EQ(pop(), expected);
  // The delivery that had to wait also reports kSrOk.
  EXPECT_EQ(results, std::vector<SrResult>(7, kSrOk));
}

// Each raise adds 5, so the limit becomes 10 and 11 samples are admitted. The 12th waits, and
// after the 11 pops the remaining two get in.
TEST_F(SampleRenderTest, RaisedLimitAdmitsFiveMoreAndNeverShrinks) {
  EXPECT_EQ(render.queueLimit(), SampleRender::kInitialQueueLimit);
  startProducer(13);
  ASSERT_TRUE(eventually([&] { return render.deliveryWaiting(); }));
  EXPECT_EQ(delivered.load(), 6);

  render.RaiseQueueLimit();  // wakes the waiting delivery at once
  ASSERT_TRUE(eventually([&] { return delivered.load() == 11 && render.deliveryWaiting(); }));
  EXPECT_EQ(render.queueLimit(), 10);
  EXPECT_EQ(render.queuedCount(), 11);

  // Draining the queue leaves the limit where it is.
  for (int i = 0; i < 11; ++i) pop();
  ASSERT_TRUE(eventually([&] { return delivered.load() == 13; }));
  EXPECT_EQ(render.queueLimit(), 10);
}

TEST_F(SampleRenderTest, TheQueueStopsAtItsCeilingInSamplesAndInBytes) {
  // 1000 raises are far more than needed, so the count limit ends at its cap.
  for (int i = 0; i < 1000; ++i) render.RaiseQueueLimit();
  EXPECT_EQ(render.queueLimit(), SampleRender::kMaxQueueLimit);

  // Pictures of 12 MB: two fit under the byte ceiling, the third is held there.
  const int32_t big = 12 << 20;
  std::vector<uint8_t> picture(static_cast<size_t>(big), 0x5a);
  // A local thread and counter are used here instead of the fixture's producer. The thread is
  // joined before the test ends.
  std::atomic<int> delivered{0};
  std::thread producer([&] {
    for (int i = 0; i < 3; ++i) {
      render.Receive(picture.data(), big, i, i + 1);
      ++delivered;
    }
  });
  ASSERT_TRUE(eventually([&] { return render.heldAtCeiling(); }));
  EXPECT_EQ(delivered.load(), 2);
  EXPECT_EQ(render.queuedBytes(), 2 * int64_t{big});
  // A reader that will never take this stream's surplus discards it instead.
  EXPECT_TRUE(render.DropOldest());
  ASSERT_TRUE(eventually([&] { return delivered.load() == 3; }));
  producer.join();
  EXPECT_FALSE(render.heldAtCeiling());
  EXPECT_EQ(render.queuedCount(), 2);
}

// Six samples are queued and the seventh is waiting. Stop drops the waiting one, but the queue is
// kept. Afterwards the reader sees the end, and a new delivery fails outright.
TEST_F(SampleRenderTest, StopReleasesADeliveryWaitingForRoom) {
  startProducer(7);
  ASSERT_TRUE(eventually([&] { return render.deliveryWaiting(); }));
  render.Stop();
  producer.join();
  EXPECT_EQ(results.back(), kSrOk);  // dropped, not an error for the streaming thread
  EXPECT_EQ(render.state(), FilterState::Stopped);

  // What was queued is still handed out, then the stream reads as ended.
  for (int64_t expected = 0; expected < 6; ++expected) EXPECT_EQ(pop(), expected);
  SamplePtr sample;
  EXPECT_EQ(render.GetSample(sample), kSrFalse);
  EXPECT_EQ(deliver(9), kSrFail);
}

// GetSample has three outcomes: SR_S_NOT_READY while the queue is empty and the stream has not
// ended, kSrOk with a sample, and kSrFalse once it has ended and the queue is drained. The ended
// state repeats on further calls.
TEST_F(SampleRenderTest, GetSampleReportsTakenNotReadyAndEnded) {
  SamplePtr sample;
  EXPECT_EQ(render.GetSample(sample), SR_S_NOT_READY);
  deliver(10);
  deliver(20);
  render.EndOfStream();
  EXPECT_EQ(deliver(30), kSrOk);  // after the end: dropped

  ASSERT_EQ(render.GetSample(sample), kSrOk);
  EXPECT_EQ(sample->startTimeHns(), 10);
  EXPECT_EQ(sample->endTimeHns(), 11);
  ASSERT_EQ(sample->length(), 1);
  EXPECT_EQ(sample->data()[0], 10);
  EXPECT_EQ(pop(), 20);
  EXPECT_EQ(render.GetSample(sample), kSrFalse);
  EXPECT_EQ(render.GetSample(sample), kSrFalse);
}

// A delivery while paused is discarded but still reports kSrOk, so only the sample given after Run
// is queued.
TEST_F(SampleRenderTest, SamplesDeliveredWhilePausedAreDropped) {
  render.Pause();
  EXPECT_EQ(deliver(1), kSrOk);
  render.Run();
  deliver(2);
  EXPECT_EQ(pop(), 2);
  EXPECT_EQ(pop(), -1);
}

// The cases show that end of stream can be undone: after ClearEndOfStream an empty queue reads as
// not ready again and new deliveries are queued.
TEST_F(SampleRenderTest, SetEndOfStreamDropsLaterDeliveriesUntilCleared) {
  deliver(1);
  render.SetEndOfStream();
  deliver(2);
  EXPECT_EQ(pop(), 1);
  SamplePtr sample;
  EXPECT_EQ(render.GetSample(sample), kSrFalse);

  render.ClearEndOfStream();
  EXPECT_EQ(render.GetSample(sample), SR_S_NOT_READY);
  deliver(3);
  EXPECT_EQ(pop(), 3);
}

// The result of the wait is not checked. The pops that follow show what the wait ended on.
TEST_F(SampleRenderTest, ReaderWaitEndsWhenASampleArrivesOrTheStreamEnds) {
  startProducer(1);
  render.WaitForSample(10s);  // returns with the sample, long before the bound
  EXPECT_EQ(pop(), 0);
  render.EndOfStream();
  render.WaitForSample(10s);
  SamplePtr sample;
  EXPECT_EQ(render.GetSample(sample), kSrFalse);
}

// The filter is heap-allocated so it can be destroyed while the second sample is still held. The
// released 1000-byte buffer comes back for the 800-byte delivery, at the same address but with
// length 800.
TEST_F(SampleRenderTest, PoppedSampleOutlivesItsFilterAndBuffersAreReused) {
  auto other = std::make_unique<SampleRender>();
  other->SetStreamKind(StreamKind::Video);
  other->Connect(yv12Type());
  other->Pause();
  other->Run();
  std::vector<uint8_t> frame(1000, 7);
  other->Receive(frame.data(), 1000, 0, 1);
  SamplePtr first;
  ASSERT_EQ(other->GetSample(first), kSrOk);
  const uint8_t* buffer = first->data();
  first.reset();
  // The buffer of a released sample carries the next delivery.
  frame.assign(800, 9);
  other->Receive(frame.data(), 800, 2, 3);
  SamplePtr second;
  ASSERT_EQ(other->GetSample(second), kSrOk);
  EXPECT_EQ(second->data(), buffer);
  EXPECT_EQ(second->length(), 800);
  EXPECT_EQ(second->data()[799], 9);
  other.reset();
  EXPECT_EQ(second->data()[0], 9);  // still owned by the reader
}

// The order matters. Running but unconnected gives kSrNotConnected, and connected but stopped
// gives kSrFail. A second BreakConnect finds nothing to break and gives kSrFalse.
TEST(SampleRenderStateTest, RefusesDeliveriesWhenStoppedOrUnconnected) {
  SampleRender render;
  const uint8_t byte = 0;
  render.Pause();
  render.Run();
  EXPECT_EQ(render.Receive(&byte, 1, 0, 1), kSrNotConnected);
  render.Stop();
  ASSERT_EQ(render.Connect(yv12Type()), kSrOk);
  EXPECT_EQ(render.Receive(&byte, 1, 0, 1), kSrFail);
  EXPECT_EQ(render.BreakConnect(), kSrOk);
  EXPECT_FALSE(render.isConnected());
  EXPECT_EQ(render.BreakConnect(), kSrFalse);
}

struct TypeCase {
  const char* name;
  StreamKind kind;
  ConnectionType type;
  bool accepted;
};

// The type is taken by value, changed and returned, so the base helper's result is left untouched.
// The lambdas capture nothing, so they convert to the function pointer.
ConnectionType with(ConnectionType type, void (*change)(ConnectionType&)) {
  change(type);
  return type;
}

// The video filter accepts YV12, RGB32 and YUY2 with a video format block of any of the four
// header kinds. It refuses RGB24, RGB565, a missing block, and audio fields. The audio filter
// accepts the PCM and extensible tags at the channel counts shown, and refuses IEEE float, other
// tags and non-audio fields.
TEST(SampleRenderTypeTest, AcceptsOnlyDecodedPicturesAndPcm) {
  const TypeCase cases[] = {
      {"YV12 VideoInfo", StreamKind::Video, yv12Type(), true},
      {"RGB32 VideoInfo2", StreamKind::Video,
       with(yv12Type(),
            [](ConnectionType& t) {
              t.subtype = ConnectionSubtype::RGB32;
              t.formatType = ConnectionFormat::VideoInfo2;
            }),
       true},
      {"YUY2 MPEG-2 header", StreamKind::Video,
       with(yv12Type(),
            [](ConnectionType& t) {
              t.subtype = ConnectionSubtype::YUY2;
              t.formatType = ConnectionFormat::Mpeg2Video;
            }),
       true},
      {"YV12 MPEG-1 header", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.formatType = ConnectionFormat::MpegVideo; }),
       true},
      {"RGB24", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.subtype = ConnectionSubtype::RGB24; }), false},
      {"RGB565", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.subtype = ConnectionSubtype::RGB565; }), false},
      {"no format block", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.hasFormatBlock = false; }), false},
      {"wave format on video", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.formatType = ConnectionFormat::WaveFormatEx; }),
       false},
      {"audio major on video", StreamKind::Video,
       with(yv12Type(), [](ConnectionType& t) { t.majorType = MajorType::Audio; }), false},
      {"PCM on the video filter", StreamKind::Video, pcmType(kWaveFormatPcm, 2), false},
      {"PCM stereo", StreamKind::Audio, pcmType(kWaveFormatPcm, 2), true},
      {"PCM mono", StreamKind::Audio, pcmType(kWaveFormatPcm, 1), true},
      {"extensible 5.1", StreamKind::Audio, pcmType(kWaveFormatExtensible, 6), true},
      {"IEEE float", StreamKind::Audio, pcmType(kWaveFormatIeeeFloat, 2), false},
      {"MPEG layer 3", StreamKind::Audio, pcmType(0x55, 2), false},
      {"audio without format block", StreamKind::Audio,
       with(pcmType(kWaveFormatPcm, 2), [](ConnectionType& t) { t.hasFormatBlock = false; }),
       false},
      {"non-PCM subtype", StreamKind::Audio,
       with(pcmType(kWaveFormatPcm, 2),
            [](ConnectionType& t) { t.subtype = ConnectionSubtype::Other; }),
       false},
      {"video header on audio", StreamKind::Audio,
       with(pcmType(kWaveFormatPcm, 2),
            [](ConnectionType& t) { t.formatType = ConnectionFormat::VideoInfo; }),
       false},
      {"YV12 on the audio filter", StreamKind::Audio, yv12Type(), false},
  };
  for (const TypeCase& c : cases) {
    // Each case uses a fresh filter, so a connection made by one case cannot affect the next.
    SampleRender render;
    render.SetStreamKind(c.kind);
    // CheckMediaType and Connect must agree, and a refused Connect leaves the filter unconnected.
    EXPECT_EQ(render.CheckMediaType(c.type), c.accepted ? kSrOk : kSrInvalidArg) << c.name;
    EXPECT_EQ(render.Connect(c.type) == kSrOk, c.accepted) << c.name;
    EXPECT_EQ(render.isConnected(), c.accepted) << c.name;
    if (c.accepted) {
      ConnectionType stored;
      // The type read back after connecting keeps the subtype and channel count that were offered.
      render.GetMediaType(stored);
      EXPECT_EQ(stored.subtype, c.type.subtype) << c.name;
      EXPECT_EQ(stored.audio.channels, c.type.audio.channels) << c.name;
    }
  }
}

}  // namespace
}  // namespace qm
