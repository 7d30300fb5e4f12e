/*
 * Builds the avcC decoder configuration record for the sample description. When the codec's config
 * starts with a four-byte start code, it is first rewritten into 32-bit length-prefixed units.
 * Those units are then scanned for the last SPS and PPS, which go into the record. Any other
 * config is written after a five-byte header exactly as it arrived. The caller's vector is
 * replaced by the rewritten form, so it stays length-prefixed after the call. A config of six
 * bytes or fewer yields an empty atom.
 */
#include "mp4/avc_config.h"

#include <cstddef>

#include "mp4/output_buffer.h"

namespace qm {
namespace {

// Offset of the next 00 00 01 at or after `from`, or size when there is none.
size_t FindStartCode(const std::vector<uint8_t>& data, size_t from) {
  // Stops two bytes short of the end, so data shorter than three bytes has no start code and
  // returns its size.
  for (size_t i = from; i + 2 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return data.size();
}

struct Unit {
  size_t offset = 0;  // of the payload, past the length
  size_t size = 0;
};

bool StartsWithFourByteStartCode(const std::vector<uint8_t>& data) {
  return data.size() >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

}  // namespace

// Example: 00 00 00 01 67 AA 00 00 00 01 68 BB gives the units 67 AA 00 and 68 BB, each after a
// 4-byte big-endian length (3, then 2).
std::vector<uint8_t> AnnexBToLengthPrefixed(const std::vector<uint8_t>& annexB) {
  std::vector<uint8_t> out;
  out.reserve(annexB.size() + 512);
  size_t pos = FindStartCode(annexB, 0);
  // Each pass skips the zeros of a start code and its 01, then copies everything up to the next 00
  // 00 01 as one unit. If only zeros remain, nothing more is written.
  while (pos < annexB.size()) {
    while (pos < annexB.size() && annexB[pos] == 0) ++pos;
    if (pos >= annexB.size()) break;
    ++pos;  // the 01 of the start code
    size_t end = FindStartCode(annexB, pos);
    size_t size = end - pos;
    out.push_back(static_cast<uint8_t>(size >> 24));
    out.push_back(static_cast<uint8_t>(size >> 16));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(pos),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
    pos = end;
  }
  return out;
}

// Non-const because the start-code form is replaced in place by its length-prefixed form.
void WriteAvcConfig(OutputBuffer& out, std::vector<uint8_t>& config) {
  int64_t atom = out.beginAtom("avcC");
  if (config.size() > 6) {
    if (StartsWithFourByteStartCode(config)) {
      config = AnnexBToLengthPrefixed(config);
      Unit sps, pps;
      bool haveSps = false, havePps = false;
      // A length that claims more bytes than remain ends the scan. Zero-length units are stepped
      // over. A later SPS or PPS replaces an earlier one.
      for (size_t pos = 0; pos + 4 <= config.size();) {
        size_t size = static_cast<size_t>(config[pos]) << 24 |
                      static_cast<size_t>(config[pos + 1]) << 16 |
                      static_cast<size_t>(config[pos + 2]) << 8 | config[pos + 3];
        pos += 4;
        if (size > config.size() - pos) break;
        if (size > 0) {
          // The low five bits of the NAL header give the unit type: 7 is a sequence parameter set
          // and 8 a picture parameter set.
          int type = config[pos] & 0x1F;
          if (type == 7) {
            sps = {pos, size};
            haveSps = true;
          } else if (type == 8) {
            pps = {pos, size};
            havePps = true;
          }
        }
        pos += size;
      }
      // Without both parameter sets (or with one too long for its 16-bit length) no
      // decoder could use the record: the atom stays empty rather than wrong.
      if (haveSps && havePps && sps.size >= 4 && sps.size <= 0xFFFF && pps.size <= 0xFFFF) {
        // Version 1, then the profile, compatibility and level bytes that follow the SPS's NAL
        // header. sps.size >= 4 guarantees those bytes exist.
        out.putByte(1);
        out.putByte(config[sps.offset + 1]);
        out.putByte(config[sps.offset + 2]);
        out.putByte(config[sps.offset + 3]);
        // 0xFF declares 4-byte unit lengths, as written above. 0xE1 declares exactly one SPS.
        out.putByte(0xFF);
        out.putByte(0xE1);
        out.putBe16(static_cast<uint32_t>(sps.size));
        out.putBytes(config.data() + sps.offset, static_cast<int64_t>(sps.size));
        out.putByte(1);
        out.putBe16(static_cast<uint32_t>(pps.size));
        out.putBytes(config.data() + pps.offset, static_cast<int64_t>(pps.size));
      }
    } else {
      // Not in start-code form: bytes 4 to 6 fill the three header bytes, and the whole config
      // follows unchanged.
      out.putByte(1);
      out.putByte(config[4]);
      out.putByte(config[5]);
      out.putByte(config[6]);
      out.putByte(0xFF);
      out.putBytes(config.data(), static_cast<int64_t>(config.size()));
    }
  }
  out.endAtom(atom);
}

}  // namespace qm
