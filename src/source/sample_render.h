// The capture filter: stands where a video or audio renderer would, copies every decoded
// sample the streaming thread delivers into a queue of its own, and lets the conversion
// worker pop them. Delivery waits while the queue is over its limit (back-pressure). A
// starving reader raises the other stream's limit, but never past a fixed ceiling in
// samples and in bytes: a stream far ahead of its partner is held there, and the reader
// decides what becomes of it (see FfmpegMediaSource).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "source/media_types.h"

namespace qm {

// Results in the component model's form: negative = failure, 0 = S_OK, 1 = S_FALSE.
using SrResult = int32_t;
constexpr SrResult kSrOk = 0;
constexpr SrResult kSrFalse = 1;
constexpr SrResult SR_S_NOT_READY = 210;  // queue empty, stream not ended
constexpr SrResult kSrFail = static_cast<SrResult>(0x80004005u);
constexpr SrResult kSrInvalidArg = static_cast<SrResult>(0x80070057u);
constexpr SrResult kSrNotConnected = static_cast<SrResult>(0x80040209u);

enum class StreamKind : int32_t { Video = 0, Audio = 1 };

enum class MajorType : int32_t { Null, Video, Audio, Other };
enum class ConnectionSubtype : int32_t { Null, YV12, YUY2, RGB32, RGB24, RGB565, PCM, Other };
enum class ConnectionFormat : int32_t {
  None,
  VideoInfo,
  MpegVideo,
  VideoInfo2,
  Mpeg2Video,
  WaveFormatEx,
  Other
};

// A connection media type: what the upstream side proposes and what the pin stores.
struct ConnectionType {
  MajorType majorType = MajorType::Null;
  ConnectionSubtype subtype = ConnectionSubtype::Null;
  ConnectionFormat formatType = ConnectionFormat::None;
  bool hasFormatBlock = false;
  VideoMediaType video;  // meaningful for the video header forms
  WaveFormat audio;      // meaningful for WaveFormatEx
};

// The owned copy of one delivered sample. Popped samples come back to their filter's
// pool when the caller drops them, so steady streaming allocates nothing per sample.
class SimpleSample {
 public:
  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  int32_t length() const { return length_; }
  int64_t startTimeHns() const { return startTimeHns_; }
  int64_t endTimeHns() const { return endTimeHns_; }

 private:
  friend class SampleRender;
  friend class SamplePool;
  std::unique_ptr<uint8_t[]> data_;
  int64_t capacity_ = 0;
  int32_t length_ = 0;
  int64_t startTimeHns_ = 0;
  int64_t endTimeHns_ = 0;
};

class SamplePool;
struct SampleRecycler {
  std::shared_ptr<SamplePool> pool;
  void operator()(SimpleSample* sample) const;
};
// A popped sample: the caller owns it and releases it once (by dropping the pointer).
using SamplePtr = std::unique_ptr<SimpleSample, SampleRecycler>;

// Fills a fresh sample buffer of `length` bytes on the streaming thread.
using SampleFill = void (*)(void* context, uint8_t* dst, int32_t length);

enum class FilterState : int32_t { Stopped, Paused, Running };

// Rung by both capture filters of a source whenever something changes for a reader: a
// sample queued, a stream ended, a delivery held at its ceiling. A reader waiting for one
// stream so also notices what happens to the other.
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

class SampleRender {
 public:
  static constexpr int32_t kInitialQueueLimit = 5;
  static constexpr int32_t kQueueLimitStep = 5;
  // The queue never holds more than this, whatever the other stream does.
  static constexpr int32_t kMaxQueueLimit = 500;
  static constexpr int64_t kMaxQueueBytes = int64_t{32} << 20;
  // Longest single wait on either side; a starving reader raises the other queue's limit
  // once per such period of waiting.
  static constexpr std::chrono::milliseconds kPollPeriod{10};

  SampleRender();
  ~SampleRender();
  SampleRender(const SampleRender&) = delete;
  SampleRender& operator=(const SampleRender&) = delete;

  // Configuration, before the pin is connected: decides CheckMediaType.
  SrResult SetStreamKind(StreamKind kind);

  // Connection. CheckMediaType answers kSrOk or kSrInvalidArg; Connect checks and stores.
  SrResult CheckMediaType(const ConnectionType& type) const;
  SrResult SetMediaType(const ConnectionType& type);
  SrResult Connect(const ConnectionType& type);
  SrResult BreakConnect();
  bool isConnected() const;

  // State changes, driven by the graph: Pause before Run, Stop at the end.
  SrResult Stop();
  SrResult Pause();
  SrResult Run();
  FilterState state();

  // Streaming side. Receive copies `length` bytes through `fill` and may wait for room.
  // Drops (ended stream, paused filter, stop during the wait, no memory) return kSrOk.
  SrResult Receive(int32_t length, int64_t startTimeHns, int64_t endTimeHns, SampleFill fill,
                   void* context);
  SrResult Receive(const uint8_t* data, int32_t length, int64_t startTimeHns, int64_t endTimeHns);
  template <class Fill>
  SrResult ReceiveWith(int32_t length, int64_t startTimeHns, int64_t endTimeHns, Fill& fill) {
    return Receive(
        length, startTimeHns, endTimeHns,
        [](void* f, uint8_t* dst, int32_t n) { (*static_cast<Fill*>(f))(dst, n); }, &fill);
  }
  SrResult EndOfStream();

  // Reader side (the worker thread).
  // kSrOk with `out` set, kSrFalse when ended and empty, SR_S_NOT_READY when empty.
  SrResult GetSample(SamplePtr& out);
  // Waits at most `maxWait` for a sample or the end of the stream; never longer.
  void WaitForSample(std::chrono::milliseconds maxWait);
  SrResult GetMediaType(ConnectionType& out) const;
  SrResult ClearEndOfStream();
  void SetEndOfStream();
  SrResult RaiseQueueLimit();
  // True while a delivery is held at the ceiling: raising the limit no longer helps.
  bool heldAtCeiling() const { return heldAtCeiling_.load(); }
  // Discards the oldest queued sample (a surplus nobody will read); false when empty.
  bool DropOldest();
  // Rung on every change a reader may wait for; set before the graph runs.
  void SetBell(DeliveryBell* bell) { bell_ = bell; }

  int32_t queueLimit() const { return queueLimit_.load(); }
  int32_t queuedCount() const { return count_.load(); }
  int64_t queuedBytes() const { return bytes_.load(); }
  bool endOfStream() const { return endOfStream_.load(); }
  // True while a delivery waits for room in the queue.
  bool deliveryWaiting() const { return deliveryWaiting_.load(); }

 private:
  void setEndOfStreamAndWake();
  void wakeWaitingDelivery();
  void ringBell();
  bool roomFor(int32_t length) const;

  // filterLock before queueLock; nothing takes them the other way round. typeLock guards
  // only the stored media type and is taken last, so that reading the type never waits
  // behind a delivery that holds the filter lock while it waits for room.
  std::mutex filterLock_;
  mutable std::mutex typeLock_;
  std::mutex queueLock_;
  std::condition_variable roomFreed_;     // with queueLock_
  std::condition_variable sampleQueued_;  // with queueLock_

  FilterState state_ = FilterState::Stopped;
  std::atomic<StreamKind> streamKind_{StreamKind::Video};
  ConnectionType mediaType_;
  std::atomic<bool> endOfStream_{false};
  std::atomic<int32_t> queueLimit_{kInitialQueueLimit};
  std::atomic<int32_t> count_{0};
  std::atomic<bool> deliveryWaiting_{false};
  std::atomic<bool> heldAtCeiling_{false};
  std::atomic<int64_t> bytes_{0};
  DeliveryBell* bell_ = nullptr;
  std::deque<std::unique_ptr<SimpleSample>> queue_;
  std::shared_ptr<SamplePool> pool_;
};

}  // namespace qm
