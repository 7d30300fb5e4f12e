/*
 * Parses an MP4-style atom tree by hand to read movie-level metadata and its title.
 * ReadMovieLevelMetadata walks the top-level atoms to moov, then moov's children to the last one.
 * It accepts that child only as a USMT uuid atom whose MTDT box and entries fill it exactly.
 * ReadMovieTitle decodes the first type 1, encoding 1 entry from UTF-16BE to UTF-8. Any size that
 * disagrees with the bytes yields nothing.
 */
#include "support/psp_title_reader.h"

#include <cstring>

namespace qm::test {
namespace {

uint32_t Be16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at]) << 8 | d[at + 1];
}
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
  return Be16(d, at) << 16 | Be16(d, at + 2);
}
bool TagAt(const std::vector<uint8_t>& d, size_t at, const char* tag) {
  return at + 4 <= d.size() && std::memcmp(d.data() + at, tag, 4) == 0;
}

// U+00E9, for instance, becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<MovieLevelMetadata> ReadMovieLevelMetadata(const std::vector<uint8_t>& file) {
  // Top level: find "moov" (32-bit sizes only; these are small test movies).
  size_t pos = 0;
  size_t moovEnd = 0;
  size_t child = 0;
  while (pos + 8 <= file.size()) {
    const uint32_t size = Be32(file, pos);
    // Sizes 0 and 1 are rejected, along with any atom that runs past the file.
    if (size < 8 || pos + size > file.size()) return std::nullopt;
    if (TagAt(file, pos + 4, "moov")) {
      child = pos + 8;
      moovEnd = pos + size;
      break;
    }
    pos += size;
  }
  if (moovEnd == 0) return std::nullopt;
  size_t last = 0;
  while (child + 8 <= moovEnd) {
    const uint32_t size = Be32(file, child);
    if (size < 8 || child + size > moovEnd) return std::nullopt;
    last = child;
    child += size;
  }
  // The children must tile moov exactly; last stays 0 when moov is empty.
  if (child != moovEnd || last == 0) return std::nullopt;

  MovieLevelMetadata m;
  m.offset = last;
  m.size = Be32(file, last);
  const size_t end = last + m.size;
  // The 34 bytes are 8 of header, 16 of uuid (its first four USMT) and the 10-byte MTDT header.
  if (m.size < 34 || !TagAt(file, last + 4, "uuid") || !TagAt(file, last + 8, "USMT")) {
    return std::nullopt;
  }
  const size_t mtdt = last + 24;
  if (Be32(file, mtdt) != end - mtdt || !TagAt(file, mtdt + 4, "MTDT")) return std::nullopt;
  // Each entry is size(2) type(4) language(2) encoding(2), then size-10 data bytes.
  const uint32_t count = Be16(file, mtdt + 8);
  size_t entry = mtdt + 10;
  for (uint32_t i = 0; i < count; ++i) {
    if (entry + 10 > end) return std::nullopt;
    const uint32_t size = Be16(file, entry);
    if (size < 10 || entry + size > end) return std::nullopt;
    MetadataEntry e;
    e.type = Be32(file, entry + 2);
    e.language = Be16(file, entry + 6);
    e.encoding = Be16(file, entry + 8);
    e.data.assign(file.begin() + static_cast<std::ptrdiff_t>(entry + 10),
                  file.begin() + static_cast<std::ptrdiff_t>(entry + size));
    m.entries.push_back(std::move(e));
    entry += size;
  }
  // Bytes left over after the counted entries are rejected.
  if (entry != end) return std::nullopt;
  return m;
}

std::optional<std::string> ReadMovieTitle(const std::vector<uint8_t>& file) {
  const std::optional<MovieLevelMetadata> m = ReadMovieLevelMetadata(file);
  if (!m) return std::nullopt;
  for (const MetadataEntry& e : m->entries) {
    // The first matching entry decides the result, whether it is well-formed or not.
    if (e.type != 1 || e.encoding != 1) continue;
    const std::vector<uint8_t>& d = e.data;
    // The data must be whole 16-bit units ending in a zero unit, which the loop leaves out.
    if (d.size() < 2 || d.size() % 2 != 0 || d[d.size() - 2] != 0 || d.back() != 0) {
      return std::nullopt;
    }
    std::string title;
    for (size_t i = 0; i + 2 < d.size(); i += 2) {
      uint32_t unit = Be16(d, i);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The low half must come before the terminating zero.
        if (i + 4 >= d.size()) return std::nullopt;
        const uint32_t low = Be16(d, i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return std::nullopt;
      }
      AppendUtf8(title, unit);
    }
    return title;
  }
  return std::nullopt;
}

}  // namespace qm::test
