#include "decode/capture_queue.h"

#include <algorithm>
#include <new>

namespace qm {

std::shared_ptr<SamplePool> SamplePool::create() {
  return std::shared_ptr<SamplePool>(new SamplePool());
}

SamplePool::SamplePool() {
  free_.reserve(kMaxFree);
}

SamplePtr SamplePool::take(int32_t length) noexcept {
  if (length < 0) return SamplePtr(nullptr, SampleRecycler{});
  std::unique_ptr<Sample> sample;
  {
    std::lock_guard lock(lock_);
    if (!free_.empty()) {
      sample = std::move(free_.back());
      free_.pop_back();
      freeBytes_ -= sample->capacity_;
    }
  }
  try {
    if (!sample) sample = std::make_unique<Sample>();
    if (sample->capacity_ < length) {
      sample->data_.reset();
      sample->capacity_ = 0;
      sample->data_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
      sample->capacity_ = length;
    }
  } catch (const std::bad_alloc&) {
    return SamplePtr(nullptr, SampleRecycler{});
  }
  sample->length_ = length;
  return SamplePtr(sample.release(), SampleRecycler{shared_from_this()});
}

void SamplePool::give(Sample* sample) noexcept {
  std::unique_ptr<Sample> owned(sample);
  std::lock_guard lock(lock_);
  // Never grows past the reserved size, so this cannot allocate.
  const bool fits = free_.size() < kMinFree ||
                    (free_.size() < kMaxFree && freeBytes_ + owned->capacity_ <= kMaxFreeBytes);
  if (!fits) return;
  freeBytes_ += owned->capacity_;
  free_.push_back(std::move(owned));
}

void SampleRecycler::operator()(Sample* sample) const {
  if (pool) {
    pool->give(sample);
  } else {
    std::unique_ptr<Sample> owned(sample);
  }
}

void DeliveryBell::ring() {
  // Taking the lock once orders the change before a waiter's next check of it.
  { std::lock_guard lock(lock_); }
  rung_.notify_all();
}

CaptureQueue::CaptureQueue(DeliveryBell* bell) : bell_(bell), pool_(SamplePool::create()) {}

void CaptureQueue::ringBell() {
  if (bell_ != nullptr) bell_->ring();
}

void CaptureQueue::wakeAll() {
  // Taking the lock once orders the flags before a waiting push's next check of them.
  { std::lock_guard lock(lock_); }
  roomFreed_.notify_all();
  ringBell();
}

bool CaptureQueue::underCeiling(int32_t length) const {
  // A sample larger than the byte ceiling is still taken into an empty queue.
  const int32_t count = count_.load();
  return count == 0 || (count <= kMaxSamples && bytes_.load() + length <= kMaxBytes);
}

bool CaptureQueue::waitForRoom(int32_t length) {
  std::unique_lock lock(lock_);
  for (;;) {
    if (ended()) break;
    const bool ceilingRoom = underCeiling(length);
    // Admitted while count <= kSteadySamples, so the queue holds one more than that.
    if (ceilingRoom && (count_.load() <= kSteadySamples || partnerRunsLow())) break;
    pushWaiting_.store(true);
    if (ceilingRoom == heldAtCeiling_.load()) {
      heldAtCeiling_.store(!ceilingRoom);
      if (!ceilingRoom) {
        lock.unlock();
        ringBell();
        lock.lock();
        continue;
      }
    }
    roomFreed_.wait_for(lock, kPollPeriod);
  }
  pushWaiting_.store(false);
  heldAtCeiling_.store(false);
  return !ended();
}

bool CaptureQueue::enqueue(SamplePtr sample) {
  const int32_t length = sample->length();
  try {
    std::lock_guard lock(lock_);
    if (ended()) return false;
    queue_.push_back(std::move(sample));
    bytes_.fetch_add(length);
    count_.fetch_add(1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ringBell();
  return true;
}

bool CaptureQueue::push(const uint8_t* data, int32_t length, int64_t startTimeHns,
                        int64_t endTimeHns) {
  auto copy = [data](uint8_t* dst, int32_t n) { std::copy(data, data + n, dst); };
  return push(length, startTimeHns, endTimeHns, copy);
}

void CaptureQueue::endOfStream() {
  ended_.store(true);
  wakeAll();
}

void CaptureQueue::close() {
  closed_.store(true);
  wakeAll();
}

CaptureQueue::Pop CaptureQueue::pop(SamplePtr& out) {
  // The flag is read before the count: a stream ended by endOfStream queued its last
  // sample before the flag was raised, so "ended and empty" can never lose that sample.
  const bool ended = this->ended();
  if (count_.load() == 0) return ended ? Pop::Ended : Pop::Empty;
  {
    std::lock_guard lock(lock_);
    // Only a second, concurrent reader could find it empty; it is told to come back.
    if (queue_.empty()) return ended ? Pop::Ended : Pop::Empty;
    out = std::move(queue_.front());
    queue_.pop_front();
    bytes_.fetch_sub(out->length());
    count_.fetch_sub(1);
  }
  roomFreed_.notify_all();
  if (partner_ != nullptr) partner_->wakePush();
  return Pop::Sample;
}

void CaptureQueue::pairWith(CaptureQueue& first, CaptureQueue& second) {
  first.partner_ = &second;
  second.partner_ = &first;
}

bool CaptureQueue::partnerRunsLow() const {
  return partner_ != nullptr && !partner_->ended() && partner_->queuedCount() < kLowSamples;
}

void CaptureQueue::wakePush() {
  { std::lock_guard lock(lock_); }
  roomFreed_.notify_all();
}

bool CaptureQueue::dropOldest() {
  SamplePtr oldest(nullptr, SampleRecycler{});
  return pop(oldest) == Pop::Sample;
}

}  // namespace qm
