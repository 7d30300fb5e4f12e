// The H.264 decoder configuration as the sample description needs it.
#pragma once

#include <cstdint>
#include <vector>

namespace qm {

class OutputBuffer;

// Rewrites start-code parameter sets (00 00 00 01 ...) into 32-bit length-prefixed units.
// A unit runs up to the next 00 00 01, so the first zero of a four-byte start code stays
// with the unit before it.
std::vector<uint8_t> AnnexBToLengthPrefixed(const std::vector<uint8_t>& annexB);

// Writes the "avcC" atom; `config` is rewritten in place to length-prefixed form when it
// arrives with start codes.
void WriteAvcConfig(OutputBuffer& out, std::vector<uint8_t>& config);

}  // namespace qm
