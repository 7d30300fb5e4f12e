#include "source/sample_render.h"

#include <algorithm>
#include <new>
#include <vector>

namespace qm {

// Recycles sample buffers between the reader and the streaming thread. A few free
// buffers are kept: steady streaming then reuses them instead of allocating per sample.
class SamplePool {
 public:
  SamplePool() { free_.reserve(kMaxFree); }

  // A sample whose buffer holds at least `length` bytes, or null when memory is short.
  std::unique_ptr<SimpleSample> take(int32_t length) noexcept {
    std::unique_ptr<SimpleSample> sample;
    {
      std::lock_guard lock(lock_);
      if (!free_.empty()) {
        sample = std::move(free_.back());
        free_.pop_back();
      }
    }
    try {
      if (!sample) sample = std::make_unique<SimpleSample>();
      if (sample->capacity_ < length) {
        sample->data_.reset();
        sample->capacity_ = 0;
        sample->data_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
        sample->capacity_ = length;
      }
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return sample;
  }

  void give(SimpleSample* sample) noexcept {
    std::unique_ptr<SimpleSample> owned(sample);
    std::lock_guard lock(lock_);
    // Never grows past the reserved size, so this cannot allocate.
    if (free_.size() < kMaxFree) free_.push_back(std::move(owned));
  }

 private:
  static constexpr size_t kMaxFree = 4;
  std::mutex lock_;
  std::vector<std::unique_ptr<SimpleSample>> free_;
};

void SampleRecycler::operator()(SimpleSample* sample) const {
  if (pool) {
    pool->give(sample);
  } else {
    std::unique_ptr<SimpleSample> owned(sample);
  }
}

void DeliveryBell::ring() {
  // Taking the lock once orders the change before a waiter's next check of it.
  { std::lock_guard lock(lock_); }
  rung_.notify_all();
}

SampleRender::SampleRender() : pool_(std::make_shared<SamplePool>()) {}

void SampleRender::ringBell() {
  if (bell_ != nullptr) bell_->ring();
}

bool SampleRender::roomFor(int32_t length) const {
  // Admitted while count <= limit, so the queue holds up to limit + 1 samples; a sample
  // larger than the byte ceiling is still taken into an empty queue.
  const int32_t count = count_.load();
  if (count > queueLimit_.load()) return false;
  return count == 0 || bytes_.load() + std::max<int64_t>(length, 0) <= kMaxQueueBytes;
}

SampleRender::~SampleRender() = default;

SrResult SampleRender::SetStreamKind(StreamKind kind) {
  streamKind_.store(kind);
  return kSrOk;
}

SrResult SampleRender::CheckMediaType(const ConnectionType& type) const {
  const StreamKind kind = streamKind_.load();
  if (kind == StreamKind::Video) {
    const bool formatOk = type.formatType == ConnectionFormat::MpegVideo ||
                          type.formatType == ConnectionFormat::Mpeg2Video ||
                          type.formatType == ConnectionFormat::VideoInfo ||
                          type.formatType == ConnectionFormat::VideoInfo2;
    const bool subtypeOk = type.subtype == ConnectionSubtype::RGB32 ||
                           type.subtype == ConnectionSubtype::YUY2 ||
                           type.subtype == ConnectionSubtype::YV12;
    if (type.majorType == MajorType::Video && type.hasFormatBlock && formatOk && subtypeOk) {
      return kSrOk;
    }
  } else if (kind == StreamKind::Audio) {
    const bool tagOk =
        type.audio.formatTag == kWaveFormatExtensible || type.audio.formatTag == kWaveFormatPcm;
    if (type.hasFormatBlock && type.majorType == MajorType::Audio &&
        type.subtype == ConnectionSubtype::PCM &&
        type.formatType == ConnectionFormat::WaveFormatEx && tagOk) {
      return kSrOk;
    }
  }
  return kSrInvalidArg;
}

SrResult SampleRender::SetMediaType(const ConnectionType& type) {
  std::lock_guard filter(filterLock_);
  std::lock_guard typeLock(typeLock_);
  mediaType_ = type;
  return kSrOk;
}

SrResult SampleRender::Connect(const ConnectionType& type) {
  const SrResult check = CheckMediaType(type);
  if (check != kSrOk) return check;
  return SetMediaType(type);
}

SrResult SampleRender::BreakConnect() {
  if (!isConnected()) return kSrFalse;
  Stop();
  std::lock_guard filter(filterLock_);
  std::lock_guard typeLock(typeLock_);
  mediaType_.majorType = MajorType::Null;
  mediaType_.subtype = ConnectionSubtype::Null;
  return kSrOk;
}

bool SampleRender::isConnected() const {
  std::lock_guard typeLock(typeLock_);
  return mediaType_.majorType != MajorType::Null;
}

void SampleRender::wakeWaitingDelivery() {
  { std::lock_guard queue(queueLock_); }
  roomFreed_.notify_all();
}

void SampleRender::setEndOfStreamAndWake() {
  endOfStream_.store(true);
  // Taking the queue lock once orders the flag before any waiter's next predicate check,
  // so neither a waiting delivery nor a waiting reader misses it.
  { std::lock_guard queue(queueLock_); }
  roomFreed_.notify_all();
  sampleQueued_.notify_all();
  ringBell();
}

// Stop and Pause raise the flag before taking the filter lock: a delivery waiting for
// room holds that lock, and the flag is what lets it return.
SrResult SampleRender::Stop() {
  setEndOfStreamAndWake();
  std::lock_guard filter(filterLock_);
  state_ = FilterState::Stopped;
  return kSrOk;
}

SrResult SampleRender::Pause() {
  setEndOfStreamAndWake();
  std::lock_guard filter(filterLock_);
  state_ = FilterState::Paused;
  return kSrOk;
}

SrResult SampleRender::Run() {
  endOfStream_.store(false);
  std::lock_guard filter(filterLock_);
  state_ = FilterState::Running;
  return kSrOk;
}

FilterState SampleRender::state() {
  std::lock_guard filter(filterLock_);
  return state_;
}

SrResult SampleRender::Receive(int32_t length, int64_t startTimeHns, int64_t endTimeHns,
                               SampleFill fill, void* context) {
  std::lock_guard filter(filterLock_);
  if (state_ == FilterState::Stopped) return kSrFail;
  if (!isConnected()) return kSrNotConnected;
  if (endOfStream_.load()) return kSrOk;

  {
    std::unique_lock queue(queueLock_);
    while (!roomFor(length)) {
      if (endOfStream_.load()) {
        deliveryWaiting_.store(false);
        heldAtCeiling_.store(false);
        return kSrOk;
      }
      deliveryWaiting_.store(true);
      const bool atCeiling =
          queueLimit_.load() >= kMaxQueueLimit || count_.load() <= queueLimit_.load();
      if (atCeiling != heldAtCeiling_.load()) {
        heldAtCeiling_.store(atCeiling);
        if (atCeiling) {
          queue.unlock();
          ringBell();
          queue.lock();
          continue;
        }
      }
      roomFreed_.wait_for(queue, kPollPeriod);
    }
    deliveryWaiting_.store(false);
    heldAtCeiling_.store(false);
  }
  if (length < 0 || (length > 0 && fill == nullptr)) return kSrOk;

  // The copy is made outside the queue lock so that the reader is never held up by it.
  std::unique_ptr<SimpleSample> sample = pool_->take(length);
  if (!sample) return kSrOk;  // no memory for the copy: the sample is dropped
  if (length > 0) fill(context, sample->data_.get(), length);
  sample->length_ = length;
  sample->startTimeHns_ = startTimeHns;
  sample->endTimeHns_ = endTimeHns;

  try {
    std::lock_guard queue(queueLock_);
    queue_.push_back(std::move(sample));
    bytes_.fetch_add(length);
    count_.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return kSrOk;
  }
  sampleQueued_.notify_one();
  ringBell();
  return kSrOk;
}

SrResult SampleRender::Receive(const uint8_t* data, int32_t length, int64_t startTimeHns,
                               int64_t endTimeHns) {
  auto copy = [data](uint8_t* dst, int32_t n) { std::copy(data, data + n, dst); };
  return ReceiveWith(length, startTimeHns, endTimeHns, copy);
}

SrResult SampleRender::EndOfStream() {
  {
    std::lock_guard filter(filterLock_);
    endOfStream_.store(true);
  }
  {
    std::lock_guard queue(queueLock_);
    sampleQueued_.notify_all();
  }
  ringBell();
  return kSrOk;
}

SrResult SampleRender::GetSample(SamplePtr& out) {
  // The flag is read before the count: a stream ended by EndOfStream appended its last
  // sample before the flag was raised, so "ended and empty" can never lose that sample.
  const bool ended = endOfStream_.load();
  if (count_.load() == 0) return ended ? kSrFalse : SR_S_NOT_READY;
  std::unique_ptr<SimpleSample> sample;
  {
    std::lock_guard queue(queueLock_);
    // Only a second, concurrent reader could find it empty; it is told to come back.
    if (queue_.empty()) return ended ? kSrFalse : SR_S_NOT_READY;
    sample = std::move(queue_.front());
    queue_.pop_front();
    bytes_.fetch_sub(sample->length_);
    count_.fetch_sub(1);
  }
  roomFreed_.notify_all();
  out = SamplePtr(sample.release(), SampleRecycler{pool_});
  return kSrOk;
}

void SampleRender::WaitForSample(std::chrono::milliseconds maxWait) {
  std::unique_lock queue(queueLock_);
  sampleQueued_.wait_for(queue, maxWait,
                         [this] { return count_.load() > 0 || endOfStream_.load(); });
}

SrResult SampleRender::GetMediaType(ConnectionType& out) const {
  std::lock_guard typeLock(typeLock_);
  out = mediaType_;
  return kSrOk;
}

SrResult SampleRender::ClearEndOfStream() {
  endOfStream_.store(false);
  return kSrOk;
}

void SampleRender::SetEndOfStream() {
  setEndOfStreamAndWake();
}

SrResult SampleRender::RaiseQueueLimit() {
  int32_t limit = queueLimit_.load();
  while (limit < kMaxQueueLimit && !queueLimit_.compare_exchange_weak(
                                       limit, std::min(limit + kQueueLimitStep, kMaxQueueLimit))) {
  }
  wakeWaitingDelivery();
  return kSrOk;
}

bool SampleRender::DropOldest() {
  SamplePtr oldest;
  return GetSample(oldest) == kSrOk;
}

}  // namespace qm
