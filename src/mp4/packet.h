// One compressed frame handed to the movie writer.
#pragma once

#include <cstdint>
#include <limits>

namespace qm {

// A time that has not been set.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// What the writer does with a packet's payload when it is done with it: ForgetPayload
// leaves it to the caller (the writer copies what it must keep), FreePayload means the
// writer took ownership of a block from new uint8_t[] and deletes it.
enum class PacketRelease : int32_t { ForgetPayload, FreePayload };

constexpr uint32_t kPacketFlagKey = 1;

struct Packet {
  int64_t pts = kNoTime;  // presentation time in the stream's time base
  int64_t dts = kNoTime;  // decoding time
  const uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t stream = 0;
  uint32_t flags = 0;    // bit 0: key frame
  int32_t duration = 0;  // time-base units, 0 = unknown
  PacketRelease release = PacketRelease::ForgetPayload;
  int64_t pos = -1;  // file position, -1 = unknown
};

}  // namespace qm
