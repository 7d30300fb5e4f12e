// Packets waiting to be interleaved into the media data, earliest decoding time first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "mp4/packet.h"

namespace qm {

struct TimeBase {
  int32_t num = 1;
  int32_t den = 1;
};

class PacketQueue {
 public:
  static constexpr int kMaxStreams = 2;

  struct Node {
    Packet packet;  // data points into `copy` or `owned`
    std::vector<uint8_t> copy;
    std::unique_ptr<uint8_t[]> owned;
  };

  // Queues `packet` behind every packet whose decoding time in seconds is not later.
  // `owned` (a block the caller gave up) becomes the node's payload; without it the
  // payload is copied, followed by 8 zero bytes. False when memory ran out (the packet is
  // dropped and `owned` freed).
  bool push(const Packet& packet, std::unique_ptr<uint8_t[]> owned,
            const std::array<TimeBase, kMaxStreams>& timeBases);
  // Whether the head may leave: every stream has a packet waiting, or the caller is
  // draining the queue.
  bool ready(bool flushing, int streamCount) const;
  const Packet& front() const { return queue_.front().packet; }
  void popFront();
  bool empty() const { return queue_.empty(); }
  size_t size() const { return queue_.size(); }
  void clear();

 private:
  // Payload buffers of handed-out nodes are kept for reuse so that a running conversion
  // does not allocate per packet.
  static constexpr size_t kMaxSpareNodes = 16;
  static constexpr size_t kMaxSpareBytes = size_t{1} << 20;

  std::list<Node> queue_;
  std::list<Node> spare_;
  std::array<int64_t, kMaxStreams> queuedPerStream_{};
};

}  // namespace qm
