// Packets waiting to be interleaved into the media data, earliest decoding time first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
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
  // Beyond this many payload bytes the head leaves without waiting for the other stream:
  // a stream that stays silent this long (far behind in the file, or ended without
  // saying so) must not make the queue hold the whole movie.
  static constexpr int64_t kMaxQueuedBytes = int64_t{8} << 20;

  struct Node {
    Packet packet;  // data points into `copy`
    TimeBase timeBase;
    std::vector<uint8_t> copy;
  };

  // Queues a copy of `packet` (its payload followed by 8 zero bytes) behind every packet
  // whose decoding time in seconds is not later. False when memory ran out (the packet is
  // dropped).
  bool push(const Packet& packet, const std::array<TimeBase, kMaxStreams>& timeBases);
  // Whether the head may leave: every stream still to come (`open`) has a packet waiting,
  // the queue is over its byte ceiling, or the caller is draining the queue.
  bool ready(bool flushing, const std::array<bool, kMaxStreams>& open) const;
  const Packet& front() const { return queue_.begin()->packet; }
  void popFront();
  bool empty() const { return queue_.empty(); }
  size_t size() const { return queue_.size(); }
  void clear();

 private:
  // Compares a.dts * a.num / a.den with b.dts * b.num / b.den without dividing; 128-bit
  // products cannot overflow whatever the time bases. Equal times keep their arrival
  // order: a multiset inserts behind its equals.
  struct Earlier {
    bool operator()(const Node& a, const Node& b) const {
      const __int128 left = static_cast<__int128>(a.packet.dts) * a.timeBase.num * b.timeBase.den;
      const __int128 right = static_cast<__int128>(b.packet.dts) * b.timeBase.num * a.timeBase.den;
      return left < right;
    }
  };
  using Queue = std::multiset<Node, Earlier>;

  // Payload buffers of handed-out nodes are kept for reuse so that a running conversion
  // does not allocate per packet.
  static constexpr size_t kMaxSpareNodes = 16;
  static constexpr size_t kMaxSpareBytes = size_t{1} << 20;

  Queue queue_;
  std::vector<Queue::node_type> spare_;
  std::array<int64_t, kMaxStreams> queuedPerStream_{};
  int64_t queuedBytes_ = 0;
};

}  // namespace qm
