// Reads a PSP movie's movie-level metadata back from its bytes, independently of the
// writer: the last child of "moov" when it is the "USMT" uuid atom.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

struct MetadataEntry {
  uint32_t type = 0;
  uint32_t language = 0;
  uint32_t encoding = 0;
  std::vector<uint8_t> data;
};

struct MovieLevelMetadata {
  size_t offset = 0;  // of the "uuid" atom in the file
  uint32_t size = 0;
  std::vector<MetadataEntry> entries;
};

// Nothing when "moov" is missing, its last child is not the metadata atom, or any size in
// it disagrees with the bytes.
std::optional<MovieLevelMetadata> ReadMovieLevelMetadata(const std::vector<uint8_t>& file);

// The title entry decoded from UTF-16 big-endian (surrogate pairs joined) into UTF-8,
// without its terminating zero; nothing when there is no well-formed title.
std::optional<std::string> ReadMovieTitle(const std::vector<uint8_t>& file);

}  // namespace qm::test
