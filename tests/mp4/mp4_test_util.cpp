/*
 * An in-memory output stream stores written bytes in 64 KiB blocks, a big-endian builder produces
 * expected images, and a small reader walks atom headers. Several SparseMemoryStream objects can
 * share one Shared state holding the blocks, the furthest byte written and a write counter that
 * drives the injected failures. read rebuilds any range from that state, with absent blocks as
 * zeros. FindBox follows a slash path by calling ChildrenOf again on the body of each box it
 * finds.
 */
#include "mp4_test_util.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm::test {

int64_t SparseMemoryStream::write(const uint8_t* data, size_t size) {
  // Every call is counted, failing ones included, so failFromWrite = 1 lets write 0 succeed and
  // fails every later one.
  int64_t index = s_->writes++;
  if (s_->failFromWrite >= 0 && index >= s_->failFromWrite) {
    // A short write reports half, e.g. 4 of 8 bytes, or 0 for a single byte; an error return
    // leaves the position and the stored bytes untouched.
    if (!s_->shortWrite || size == 0) return -ENOSPC;
    size = size / 2;  // the device took half
  }
  static const std::vector<uint8_t> zeroBlock(kBlock, 0);
  size_t done = 0;
  while (done < size) {
    int64_t at = pos_ + static_cast<int64_t>(done);
    // Splits the write at block boundaries: 10 bytes written at 65530 put 6 bytes in block 0 and 4
    // in block 65536.
    int64_t blockStart = at - at % kBlock;
    size_t inBlock = static_cast<size_t>(at - blockStart);
    size_t piece = std::min(size - done, static_cast<size_t>(kBlock) - inBlock);
    auto it = s_->blocks.find(blockStart);
    bool zero = std::memcmp(data + done, zeroBlock.data(), piece) == 0;
    // An all-zero piece aimed at a block that is not stored is skipped, since absent blocks read
    // as zeros; into a stored block it is still copied, so it overwrites earlier non-zero bytes.
    if (it == s_->blocks.end() && !zero) {
      it = s_->blocks.emplace(blockStart, std::vector<uint8_t>(kBlock, 0)).first;
    }
    if (it != s_->blocks.end()) std::memcpy(it->second.data() + inBlock, data + done, piece);
    done += piece;
  }
  pos_ += static_cast<int64_t>(size);
  // The size is the furthest end ever written, so seeking back to patch a header never shrinks it.
  s_->size = std::max(s_->size, pos_);
  return static_cast<int64_t>(size);
}

std::vector<uint8_t> SparseMemoryStream::read(const Shared& s, int64_t offset, int64_t size) {
  // Bytes in absent blocks, and any past the size, keep the zero the vector starts with.
  std::vector<uint8_t> out(static_cast<size_t>(size), 0);
  for (int64_t i = 0; i < size; ++i) {
    int64_t at = offset + i;
    auto it = s.blocks.find(at - at % kBlock);
    if (it != s.blocks.end())
      out[static_cast<size_t>(i)] = it->second[static_cast<size_t>(at % kBlock)];
  }
  return out;
}

Bytes& Bytes::u8(uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  return *this;
}
Bytes& Bytes::be16(uint32_t x) {
  return u8(x >> 8).u8(x);
}
Bytes& Bytes::be24(uint32_t x) {
  return u8(x >> 16).u8(x >> 8).u8(x);
}
Bytes& Bytes::be32(uint32_t x) {
  return be16(x >> 16).be16(x & 0xFFFF);
}
Bytes& Bytes::be64(uint64_t x) {
  return be32(static_cast<uint32_t>(x >> 32)).be32(static_cast<uint32_t>(x));
}
Bytes& Bytes::tag(const char* t) {
  for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(t[i]));
  return *this;
}
Bytes& Bytes::zeros(int n) {
  v.insert(v.end(), static_cast<size_t>(n), 0);
  return *this;
}
Bytes& Bytes::raw(const std::vector<uint8_t>& b) {
  v.insert(v.end(), b.begin(), b.end());
  return *this;
}
Bytes& Bytes::raw(std::initializer_list<uint8_t> b) {
  v.insert(v.end(), b.begin(), b.end());
  return *this;
}

Bytes Atom(const char* tag, const Bytes& body) {
  Bytes b;
  b.be32(static_cast<uint32_t>(body.size() + 8)).tag(tag).add(body);
  return b;
}

uint32_t ReadBe32(const std::vector<uint8_t>& d, size_t off) {
  // vector::at throws std::out_of_range when a size field lies past the end of the data.
  return static_cast<uint32_t>(d.at(off)) << 24 | static_cast<uint32_t>(d.at(off + 1)) << 16 |
         static_cast<uint32_t>(d.at(off + 2)) << 8 | d.at(off + 3);
}

uint64_t ReadBe64(const std::vector<uint8_t>& d, size_t off) {
  return static_cast<uint64_t>(ReadBe32(d, off)) << 32 | ReadBe32(d, off + 4);
}

std::vector<Box> ChildrenOf(const std::vector<uint8_t>& d, size_t begin, size_t end) {
  std::vector<Box> boxes;
  size_t pos = begin;
  // The walk stops once fewer than 8 bytes, one header, are left in the range.
  while (pos + 8 <= end) {
    Box b;
    b.offset = pos;
    b.size = ReadBe32(d, pos);
    b.type.assign(reinterpret_cast<const char*>(&d[pos + 4]), 4);
    // A size of 1 means a 64-bit size follows the type, which makes the header 16 bytes.
    if (b.size == 1) {
      b.size = ReadBe64(d, pos + 8);
      b.header = 16;
    }
    // A size below the header (0 included) or one running past the range ends the walk, and the
    // boxes read so far are returned.
    if (b.size < b.header || pos + b.size > end) break;
    boxes.push_back(b);
    pos += b.size;
  }
  return boxes;
}

std::optional<Box> FindBox(const std::vector<uint8_t>& d, const std::string& path, int trakIndex) {
  size_t begin = 0, end = d.size();
  std::optional<Box> found;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string name =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    found.reset();
    int seen = 0;
    for (const Box& b : ChildrenOf(d, begin, end)) {
      if (b.type != name) continue;
      // Only "trak" boxes are counted, and the same trakIndex applies to every "trak" in the path.
      if (name == "trak" && seen++ != trakIndex) continue;
      found = b;
      break;
    }
    if (!found) return std::nullopt;
    // The next name is looked up only inside the body of the box just found.
    begin = found->offset + found->header;
    // Sample descriptions hold their entries after version, flags and count.
    if (name == "stsd") begin += 8;
    end = found->offset + found->size;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return found;
}

}  // namespace qm::test
