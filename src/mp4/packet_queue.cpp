#include "mp4/packet_queue.h"

#include <cstring>
#include <new>

namespace qm {

bool PacketQueue::push(const Packet& packet, std::unique_ptr<uint8_t[]> owned,
                       const std::array<TimeBase, kMaxStreams>& timeBases) {
  if (packet.stream < 0 || packet.stream >= kMaxStreams) return false;
  try {
    if (spare_.empty()) spare_.emplace_back();
    Node& node = spare_.front();
    node.packet = packet;
    if (owned) {
      node.owned = std::move(owned);
      node.packet.data = node.owned.get();
    } else {
      size_t size = packet.size > 0 ? static_cast<size_t>(packet.size) : 0;
      node.copy.resize(size + 8);
      if (size > 0) std::memcpy(node.copy.data(), packet.data, size);
      std::memset(node.copy.data() + size, 0, 8);
      node.packet.data = node.copy.data();
    }
    node.packet.release = PacketRelease::FreePayload;
  } catch (const std::bad_alloc&) {
    if (!spare_.empty()) spare_.front().owned.reset();
    return false;
  }

  // Compare a.dts * a.num / a.den with b.dts * b.num / b.den without dividing; 128-bit
  // products cannot overflow whatever the time bases.
  const TimeBase& added = timeBases[packet.stream];
  auto later = [&](const Node& n) {
    const TimeBase& queued = timeBases[n.packet.stream];
    __int128 left = static_cast<__int128>(n.packet.dts) * queued.num * added.den;
    __int128 right = static_cast<__int128>(packet.dts) * added.num * queued.den;
    return left > right;
  };
  auto pos = queue_.begin();
  while (pos != queue_.end() && !later(*pos)) ++pos;
  queue_.splice(pos, spare_, spare_.begin());
  ++queuedPerStream_[packet.stream];
  return true;
}

bool PacketQueue::ready(bool flushing, int streamCount) const {
  int waiting = 0;
  for (int64_t count : queuedPerStream_) waiting += count > 0 ? 1 : 0;
  return waiting > 0 && (flushing || waiting == streamCount);
}

void PacketQueue::popFront() {
  Node& node = queue_.front();
  --queuedPerStream_[node.packet.stream];
  node.owned.reset();
  node.packet = Packet{};
  if (node.copy.capacity() > kMaxSpareBytes) std::vector<uint8_t>().swap(node.copy);
  if (spare_.size() < kMaxSpareNodes) {
    spare_.splice(spare_.begin(), queue_, queue_.begin());
  } else {
    queue_.pop_front();
  }
}

void PacketQueue::clear() {
  queue_.clear();
  spare_.clear();
  queuedPerStream_ = {};
}

}  // namespace qm
