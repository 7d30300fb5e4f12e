/*
 * Waiting packets sit in a multiset ordered by decoding time in seconds, and each node carries its
 * own payload copy and its stream's time base. push copies and inserts; ready decides whether the
 * head may be written; the caller then reads front and calls popFront. Per-stream counts and
 * payload bytes track what is queued. Extracted nodes are recycled through spare_ to avoid
 * allocating per packet.
 */
#include "mp4/packet_queue.h"

#include <cstring>
#include <new>

namespace qm {

bool PacketQueue::push(const Packet& packet, const std::array<TimeBase, kMaxStreams>& timeBases) {
  if (packet.stream < 0 || packet.stream >= kMaxStreams) return false;
  Queue::node_type handle;
  try {
    // Reserving the full spare capacity here lets popFront keep nodes without allocating.
    if (spare_.capacity() < kMaxSpareNodes) spare_.reserve(kMaxSpareNodes);
    if (!spare_.empty()) {
      handle = std::move(spare_.back());
      spare_.pop_back();
    } else {
      // A node handle is only made by taking a node out of a set.
      Queue maker;
      maker.emplace();
      handle = maker.extract(maker.begin());
    }
    Node& node = handle.value();
    node.packet = packet;
    node.timeBase = timeBases[packet.stream];
    size_t size = packet.size > 0 ? static_cast<size_t>(packet.size) : 0;
    // The 8 zero bytes follow the payload; a negative size copies nothing.
    node.copy.resize(size + 8);
    if (size > 0) std::memcpy(node.copy.data(), packet.data, size);
    std::memset(node.copy.data() + size, 0, 8);
    node.packet.data = node.copy.data();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The counters change only after every allocation has succeeded, so a refused packet leaves them
  // untouched.
  queuedBytes_ += packet.size > 0 ? packet.size : 0;
  ++queuedPerStream_[packet.stream];
  queue_.insert(std::move(handle));
  return true;
}

bool PacketQueue::ready(bool flushing, const std::array<bool, kMaxStreams>& open) const {
  if (queue_.empty()) return false;
  if (flushing || queuedBytes_ > kMaxQueuedBytes) return true;
  for (int i = 0; i < kMaxStreams; ++i) {
    // Example: with video and audio both open, three video packets and no audio queued, the head
    // waits.
    if (open[i] && queuedPerStream_[i] == 0) return false;
  }
  return true;
}

void PacketQueue::popFront() {
  // Callers must check empty() first, because begin() of an empty set cannot be extracted.
  Queue::node_type handle = queue_.extract(queue_.begin());
  Node& node = handle.value();
  --queuedPerStream_[node.packet.stream];
  queuedBytes_ -= node.packet.size > 0 ? node.packet.size : 0;
  node.packet = Packet{};
  // Buffers over 1 MiB are released, so one large frame does not keep its memory in the spare
  // list.
  if (node.copy.capacity() > kMaxSpareBytes) std::vector<uint8_t>().swap(node.copy);
  // The reserve made at the first push means this never allocates.
  if (spare_.size() < kMaxSpareNodes) spare_.push_back(std::move(handle));
}

void PacketQueue::clear() {
  queue_.clear();
  spare_.clear();
  queuedPerStream_ = {};
  queuedBytes_ = 0;
}

}  // namespace qm
