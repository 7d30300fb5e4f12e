// One compressed frame handed to the movie writer.
#pragma once

#include <cstdint>
#include <limits>

namespace qm {

// A time that has not been set.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

constexpr uint32_t kPacketFlagKey = 1;

struct Packet {
  int64_t pts = kNoTime;          // presentation time in the stream's time base
  int64_t dts = kNoTime;          // decoding time
  const uint8_t* data = nullptr;  // the caller's; the writer copies what it keeps
  int32_t size = 0;
  int32_t stream = 0;
  uint32_t flags = 0;  // bit 0: key frame
};

}  // namespace qm
