// Helpers of the movie-writer tests: an in-memory sparse file behind the writer, a byte
// builder for expected images, and a small atom reader.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mp4/output_stream.h"

namespace qm::test {

// A file in memory. Blocks that were only ever written with zeros are not stored, so a
// test can push gigabytes of zero payload through the writer. Writes can be made to fail
// from a given write on, with a short count or an error.
class SparseMemoryStream : public OutputStream {
 public:
  struct Shared {
    std::map<int64_t, std::vector<uint8_t>> blocks;
    int64_t size = 0;
    int64_t writes = 0;
    int64_t failFromWrite = -1;  // -1 = never
    bool shortWrite = false;     // failing writes report a short count instead of -ENOSPC
  };

  explicit SparseMemoryStream(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
  int64_t write(const uint8_t* data, size_t size) override;
  int64_t tell() override { return pos_; }
  int seek(int64_t pos) override {
    pos_ = pos;
    return 0;
  }

  static std::vector<uint8_t> read(const Shared& s, int64_t offset, int64_t size);

 private:
  static constexpr int64_t kBlock = 65536;
  std::shared_ptr<Shared> s_;
  int64_t pos_ = 0;
};

// Big-endian byte builder for the expected file images.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x);
  Bytes& be16(uint32_t x);
  Bytes& be24(uint32_t x);
  Bytes& be32(uint32_t x);
  Bytes& be64(uint64_t x);
  Bytes& tag(const char* t);
  Bytes& zeros(int n);
  Bytes& raw(const std::vector<uint8_t>& b);
  Bytes& raw(std::initializer_list<uint8_t> b);
  Bytes& add(const Bytes& b) { return raw(b.v); }
  size_t size() const { return v.size(); }
};

// An atom around `body`, with its size.
Bytes Atom(const char* tag, const Bytes& body);

uint32_t ReadBe32(const std::vector<uint8_t>& d, size_t off);
uint64_t ReadBe64(const std::vector<uint8_t>& d, size_t off);

struct Box {
  std::string type;
  size_t offset = 0;  // of the header
  size_t header = 8;
  uint64_t size = 0;
};

// Children of the atom `parent` (or of the file when parent is null), within [begin, end).
std::vector<Box> ChildrenOf(const std::vector<uint8_t>& d, size_t begin, size_t end);
// The first atom along a path such as "moov/trak/mdia/minf/stbl/stco"; `index` picks the
// n-th "trak".
std::optional<Box> FindBox(const std::vector<uint8_t>& d, const std::string& path,
                           int trakIndex = 0);

}  // namespace qm::test
