// The queue between a source's streaming thread and the conversion worker: one per stream,
// holding owned copies of decoded pictures or sound blocks. A push waits while the queue is
// full (back-pressure); the reader pops. The queue is bounded by a few samples while its
// partner (the other stream's queue) holds enough for the reader, and by a fixed ceiling in
// samples and in bytes while the partner runs low: the streaming thread reads the file in
// its order, and must go on reading to reach the partner's next samples. A stream far ahead
// of its partner is held at the ceiling, and the reader decides what becomes of it (see
// FfmpegMediaSource).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "picture/media_types.h"

namespace qm {

// One decoded picture (a frame in the source's picture layout) or one block of sound (in
// the format audioFormat() names), with its times in 100-ns units from the file start.
class Sample {
 public:
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  int32_t length() const { return length_; }
  int64_t startTimeHns() const { return startTimeHns_; }
  int64_t endTimeHns() const { return endTimeHns_; }
  // Sound only: the layout of the bytes, and the sample frames they hold.
  const AudioFormat& audioFormat() const { return audioFormat_; }
  int64_t audioFrames() const {
    const int32_t frameBytes = audioFormat_.frameBytes();
    return frameBytes > 0 ? length_ / frameBytes : 0;
  }

  void setTimes(int64_t startTimeHns, int64_t endTimeHns) {
    startTimeHns_ = startTimeHns;
    endTimeHns_ = endTimeHns;
  }
  void setAudioFormat(const AudioFormat& format) { audioFormat_ = format; }

 private:
  friend class SamplePool;
  std::unique_ptr<uint8_t[]> data_;
  int64_t capacity_ = 0;
  int32_t length_ = 0;
  int64_t startTimeHns_ = 0;
  int64_t endTimeHns_ = 0;
  AudioFormat audioFormat_;
};

class SamplePool;
struct SampleRecycler {
  std::shared_ptr<SamplePool> pool;
  void operator()(Sample* sample) const;
};
// An owned sample: dropping it hands its buffer back to the pool it came from, which may
// outlive its queue.
using SamplePtr = std::unique_ptr<Sample, SampleRecycler>;

// Recycles sample buffers between a reader and a streaming thread: steady streaming reuses
// a few free buffers instead of allocating one per sample.
class SamplePool : public std::enable_shared_from_this<SamplePool> {
 public:
  static std::shared_ptr<SamplePool> create();

  // A sample of `length` bytes (contents undefined), or null when memory is short or the
  // length is negative.
  SamplePtr take(int32_t length) noexcept;

 private:
  friend struct SampleRecycler;
  SamplePool();
  void give(Sample* sample) noexcept;

  // A reader judging a jump holds a few more samples than it reads at once: the pool
  // keeps buffers for them, as many as fit kMaxFreeBytes but always kMinFree.
  static constexpr size_t kMaxFree = 16;
  static constexpr size_t kMinFree = 4;
  static constexpr int64_t kMaxFreeBytes = int64_t{16} << 20;
  std::mutex lock_;
  std::vector<std::unique_ptr<Sample>> free_;
  int64_t freeBytes_ = 0;
};

// Rung by both queues of a source whenever something changes for a reader: a sample
// queued, a stream ended, a push held at its ceiling. A reader waiting for one stream so
// also notices what happens to the other.
class DeliveryBell {
 public:
  void ring();
  template <class Ready>
  void waitFor(std::chrono::milliseconds maxWait, Ready ready) {
    std::unique_lock lock(lock_);
    rung_.wait_for(lock, maxWait, ready);
  }

 private:
  std::mutex lock_;
  std::condition_variable rung_;
};

// Threads: push and endOfStream on the streaming thread; pop and dropOldest on the reader's;
// close on either; pairWith before either runs. Everything else may be read from any thread.
class CaptureQueue {
 public:
  // Samples the queue holds beyond the one being read while its partner holds enough.
  static constexpr int32_t kSteadySamples = 5;
  // A partner with fewer samples than this runs low: the reader will soon wait for it.
  static constexpr int32_t kLowSamples = 2;
  // The ceiling, whatever the other stream does.
  static constexpr int32_t kMaxSamples = 500;
  static constexpr int64_t kMaxBytes = int64_t{32} << 20;
  // Longest single wait of a push; a close or a change of the run-ahead is seen at once.
  static constexpr std::chrono::milliseconds kPollPeriod{10};

  enum class Pop { Sample, Empty, Ended };

  // `bell`, when given, is rung on every change a reader may wait for and must outlive
  // the queue.
  explicit CaptureQueue(DeliveryBell* bell = nullptr);
  CaptureQueue(const CaptureQueue&) = delete;
  CaptureQueue& operator=(const CaptureQueue&) = delete;

  // Streaming side. Waits for room, then has `fill(uint8_t* dst, int32_t length)` write
  // the sample into a pooled buffer outside the lock, and queues it. False when the
  // sample is dropped: the queue was closed or ended, or memory ran out.
  template <class Fill>
  bool push(int32_t length, int64_t startTimeHns, int64_t endTimeHns, Fill&& fill,
            const AudioFormat& audioFormat = {}) {
    if (length < 0 || !waitForRoom(length)) return false;
    SamplePtr sample = pool_->take(length);
    if (!sample) return false;
    if (length > 0) fill(sample->data(), length);
    sample->setTimes(startTimeHns, endTimeHns);
    sample->setAudioFormat(audioFormat);
    return enqueue(std::move(sample));
  }
  bool push(const uint8_t* data, int32_t length, int64_t startTimeHns, int64_t endTimeHns);
  // Nothing more will be pushed; what is queued is still handed out.
  void endOfStream();

  // Makes two queues of one source partners: each may fill to its ceiling while the other
  // runs low. Both must outlive each other's use.
  static void pairWith(CaptureQueue& first, CaptureQueue& second);

  // Reader side. Sample: `out` holds the oldest sample; Empty: none yet; Ended: none will
  // come.
  Pop pop(SamplePtr& out);
  // Discards the oldest queued sample (a surplus nobody will read); false when empty.
  bool dropOldest();

  // Later pushes are dropped and a waiting one returns; the queue reads as ended once what
  // it holds has been popped. Used to stop the streaming thread and by a reader that wants
  // no more of this stream.
  void close();

  bool closed() const { return closed_.load(); }
  // Closed, or ended by the streaming thread.
  bool ended() const { return closed_.load() || ended_.load(); }
  // True while a push waits at the ceiling: nothing the reader does to this queue lets it
  // in, short of popping.
  bool heldAtCeiling() const { return heldAtCeiling_.load(); }
  // True while a push waits for room.
  bool pushWaiting() const { return pushWaiting_.load(); }
  int32_t queuedCount() const { return count_.load(); }
  int64_t queuedBytes() const { return bytes_.load(); }

 private:
  bool waitForRoom(int32_t length);
  bool enqueue(SamplePtr sample);
  bool underCeiling(int32_t length) const;
  bool partnerRunsLow() const;
  // Lets a waiting push look at the partner again.
  void wakePush();
  void wakeAll();
  void ringBell();

  std::mutex lock_;
  std::condition_variable roomFreed_;  // with lock_
  std::atomic<bool> closed_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> pushWaiting_{false};
  std::atomic<bool> heldAtCeiling_{false};
  std::atomic<int32_t> count_{0};
  std::atomic<int64_t> bytes_{0};
  DeliveryBell* bell_ = nullptr;
  CaptureQueue* partner_ = nullptr;
  std::deque<SamplePtr> queue_;
  std::shared_ptr<SamplePool> pool_;
};

}  // namespace qm
