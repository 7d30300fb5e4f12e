#include "decode/capture_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `done` holds; the bound only guards against a hang.
template <class Condition>
bool Eventually(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class CaptureQueueTest : public ::testing::Test {
 protected:
  bool deliver(int64_t startHns) {
    const uint8_t byte = static_cast<uint8_t>(startHns);
    return queue.push(&byte, 1, startHns, startHns + 1);
  }

  // Pushes samples 0..count-1 on a streaming thread of its own, counting admissions.
  void startProducer(int count) {
    producer = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        results.push_back(deliver(i));
        delivered.fetch_add(1);
      }
    });
  }

  // Pushes until the queue refuses, like a streaming thread reading a long file: a reader
  // draining the queue can never make it run out and end.
  void startEndlessProducer() {
    producer = std::thread([this] {
      for (int64_t i = 0; deliver(i); ++i) delivered.fetch_add(1);
    });
  }

  void TearDown() override {
    queue.close();
    if (producer.joinable()) producer.join();
  }

  // Pops one sample and returns its start time, or -1 when there was none.
  int64_t pop() {
    SamplePtr sample;
    if (queue.pop(sample) != CaptureQueue::Pop::Sample) return -1;
    return sample->startTimeHns();
  }

  CaptureQueue queue;
  std::thread producer;
  std::atomic<int> delivered{0};
  std::vector<bool> results;
};

TEST_F(CaptureQueueTest, HoldsSteadySamplesPlusOneAndOnePopAdmitsTheNext) {
  startProducer(7);
  ASSERT_TRUE(Eventually([&] { return queue.pushWaiting(); }));
  EXPECT_EQ(delivered.load(), 6);
  EXPECT_EQ(queue.queuedCount(), CaptureQueue::kSteadySamples + 1);
  EXPECT_FALSE(queue.heldAtCeiling());

  EXPECT_EQ(pop(), 0);
  ASSERT_TRUE(Eventually([&] { return delivered.load() == 7; }));
  producer.join();
  for (int64_t expected = 1; expected < 7; ++expected) EXPECT_EQ(pop(), expected);
  EXPECT_EQ(results, std::vector<bool>(7, true));
}

TEST_F(CaptureQueueTest, APartnerRunningLowLetsTheQueueFillToItsCeiling) {
  CaptureQueue partner;
  CaptureQueue::pairWith(queue, partner);
  const uint8_t byte = 0;
  for (int i = 0; i < CaptureQueue::kLowSamples; ++i) partner.push(&byte, 1, i, i + 1);
  startEndlessProducer();
  ASSERT_TRUE(Eventually([&] { return queue.pushWaiting(); }));
  EXPECT_EQ(delivered.load(), 6);

  // The reader takes the partner's samples: the streaming thread must read on to reach
  // its next ones, and this queue takes what it reads meanwhile, up to its ceiling.
  SamplePtr sample;
  ASSERT_EQ(partner.pop(sample), CaptureQueue::Pop::Sample);
  ASSERT_TRUE(Eventually([&] { return queue.heldAtCeiling(); }));
  EXPECT_EQ(queue.queuedCount(), CaptureQueue::kMaxSamples + 1);

  // Once the partner holds enough again, pops admit nothing until the queue is back at
  // its steady bound.
  for (int i = 0; i < CaptureQueue::kLowSamples; ++i) partner.push(&byte, 1, i, i + 1);
  for (int i = 0; i < 100; ++i) pop();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queue.queuedCount(), CaptureQueue::kMaxSamples + 1 - 100);
  EXPECT_FALSE(queue.heldAtCeiling());
  while (queue.queuedCount() > CaptureQueue::kSteadySamples) pop();
  pop();
  ASSERT_TRUE(Eventually([&] { return queue.queuedCount() == CaptureQueue::kSteadySamples + 1; }));

  // A partner that has ended is waited for by nobody.
  partner.endOfStream();
  while (partner.pop(sample) == CaptureQueue::Pop::Sample) {
  }
  pop();
  ASSERT_TRUE(Eventually([&] { return queue.queuedCount() == CaptureQueue::kSteadySamples + 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(queue.queuedCount(), CaptureQueue::kSteadySamples + 1);
  queue.close();
  producer.join();
}

TEST_F(CaptureQueueTest, TheByteBudgetHoldsLargePicturesAtTheCeiling) {
  CaptureQueue partner;  // empty: the queue may fill to its ceiling
  CaptureQueue::pairWith(queue, partner);
  // Pictures of 12 MB: two fit the byte budget, the third is held there.
  const int32_t big = 12 << 20;
  std::vector<uint8_t> picture(static_cast<size_t>(big), 0x5a);
  std::thread bigProducer([&] {
    for (int i = 0; i < 3; ++i) {
      queue.push(picture.data(), big, i, i + 1);
      ++delivered;
    }
  });
  ASSERT_TRUE(Eventually([&] { return queue.heldAtCeiling(); }));
  EXPECT_EQ(delivered.load(), 2);
  EXPECT_EQ(queue.queuedBytes(), 2 * int64_t{big});
  // A reader that will never take this stream's surplus discards it instead.
  EXPECT_TRUE(queue.dropOldest());
  ASSERT_TRUE(Eventually([&] { return delivered.load() == 3; }));
  bigProducer.join();
  EXPECT_FALSE(queue.heldAtCeiling());
  EXPECT_EQ(queue.queuedCount(), 2);
}

TEST_F(CaptureQueueTest, CloseReleasesAPushWaitingForRoom) {
  startProducer(7);
  ASSERT_TRUE(Eventually([&] { return queue.pushWaiting(); }));
  queue.close();
  producer.join();
  EXPECT_FALSE(results.back());  // dropped

  // What was queued is still handed out, then the stream reads as ended.
  for (int64_t expected = 0; expected < 6; ++expected) EXPECT_EQ(pop(), expected);
  SamplePtr sample;
  EXPECT_EQ(queue.pop(sample), CaptureQueue::Pop::Ended);
  EXPECT_FALSE(deliver(9));
}

TEST_F(CaptureQueueTest, PopReportsTakenEmptyAndEnded) {
  SamplePtr sample;
  EXPECT_EQ(queue.pop(sample), CaptureQueue::Pop::Empty);
  AudioFormat format;
  format.sampleFormat = SampleFormat::Float;
  format.planar = true;
  format.channels = 2;
  format.sampleRateHz = 44100;
  auto fill = [](uint8_t* dst, int32_t n) { std::fill(dst, dst + n, uint8_t{10}); };
  EXPECT_TRUE(queue.push(16, 10, 11, fill, format));
  deliver(20);
  queue.endOfStream();
  EXPECT_FALSE(deliver(30));  // after the end: dropped

  ASSERT_EQ(queue.pop(sample), CaptureQueue::Pop::Sample);
  EXPECT_EQ(sample->startTimeHns(), 10);
  EXPECT_EQ(sample->endTimeHns(), 11);
  ASSERT_EQ(sample->length(), 16);
  EXPECT_EQ(sample->data()[15], 10);
  EXPECT_EQ(sample->audioFormat(), format);
  EXPECT_EQ(sample->audioFrames(), 2);
  EXPECT_EQ(pop(), 20);
  EXPECT_EQ(queue.pop(sample), CaptureQueue::Pop::Ended);
  EXPECT_EQ(queue.pop(sample), CaptureQueue::Pop::Ended);
}

TEST_F(CaptureQueueTest, AReaderThatClosesTheStreamGetsWhatWasQueuedThenItsEnd) {
  deliver(1);
  queue.close();
  EXPECT_FALSE(deliver(2));
  EXPECT_TRUE(queue.closed());
  EXPECT_EQ(pop(), 1);
  SamplePtr sample;
  EXPECT_EQ(queue.pop(sample), CaptureQueue::Pop::Ended);
}

TEST_F(CaptureQueueTest, TheBellRingsForASampleAndForTheEnd) {
  DeliveryBell bell;
  CaptureQueue rung(&bell);
  std::thread later([&] {
    std::this_thread::sleep_for(20ms);
    rung.push(nullptr, 0, 5, 6);
    std::this_thread::sleep_for(20ms);
    rung.endOfStream();
  });
  bell.waitFor(10s, [&] { return rung.queuedCount() > 0; });
  EXPECT_EQ(rung.queuedCount(), 1);
  bell.waitFor(10s, [&] { return rung.ended(); });
  EXPECT_TRUE(rung.ended());
  later.join();
}

TEST_F(CaptureQueueTest, PoppedSampleOutlivesItsQueueAndBuffersAreReused) {
  auto other = std::make_unique<CaptureQueue>();
  std::vector<uint8_t> frame(1000, 7);
  other->push(frame.data(), 1000, 0, 1);
  SamplePtr first;
  ASSERT_EQ(other->pop(first), CaptureQueue::Pop::Sample);
  const uint8_t* buffer = first->data();
  first.reset();
  // The buffer of a released sample carries the next push.
  frame.assign(800, 9);
  other->push(frame.data(), 800, 2, 3);
  SamplePtr second;
  ASSERT_EQ(other->pop(second), CaptureQueue::Pop::Sample);
  EXPECT_EQ(second->data(), buffer);
  EXPECT_EQ(second->length(), 800);
  EXPECT_EQ(second->data()[799], 9);
  other.reset();
  EXPECT_EQ(second->data()[0], 9);  // still owned by the reader
}

}  // namespace
}  // namespace qm
