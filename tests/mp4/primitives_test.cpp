// The writer's vocabulary: buffered big-endian output, atoms, descriptors, rescaling and
// the stream clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

#include "mp4/output_buffer.h"
#include "mp4/rescale.h"
#include "mp4_test_util.h"

namespace qm {
namespace {

using test::SparseMemoryStream;

// Each test starts with a fresh shared file; contents() reads back everything up to the furthest
// byte written.
struct BufferFixture : ::testing::Test {
  std::shared_ptr<SparseMemoryStream::Shared> file = std::make_shared<SparseMemoryStream::Shared>();
  SparseMemoryStream stream{file};
  OutputBuffer out{stream};
  std::vector<uint8_t> contents() { return SparseMemoryStream::read(*file, 0, file->size); }
};

TEST_F(BufferFixture, Be32AcrossTheBufferSeamArrivesContiguousAndInOrder) {
  // Leaves exactly two free bytes, so the 4-byte value that follows straddles the buffer end.
  std::vector<uint8_t> filler(OutputBuffer::kCapacity - 2, 0xAA);
  out.putBytes(filler.data(), static_cast<int64_t>(filler.size()));
  EXPECT_EQ(file->writes, 0);
  out.putBe32(0x11223344);
  EXPECT_EQ(file->writes, 1) << "the byte that fills the buffer flushes it";
  // The first flush wrote exactly kCapacity bytes; the other two bytes of the value stay buffered
  // with the be16 until flush().
  EXPECT_EQ(file->size, OutputBuffer::kCapacity);
  out.putBe16(0x5566);
  out.flush();
  std::vector<uint8_t> d = contents();
  ASSERT_EQ(d.size(), filler.size() + 6);
  std::vector<uint8_t> tail(d.end() - 6, d.end());
  EXPECT_EQ(tail, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

TEST_F(BufferFixture, IntegersTagsAndLittleEndianCodes) {
  // Only the low bits are written: 0x1FF gives 0xFF, and 0xABCD1234 through putBe16 gives 0x12
  // 0x34.
  out.putByte(0x1FF);
  out.putBe16(0xABCD1234);
  out.putBe64(0x0102030405060708ULL);
  out.putLe32(0x34363061);  // "a064" with the first character in the low byte
  out.putTag("url ");
  // A null pointer with length 0 and a negative length both write nothing, so tell() is 19 and not
  // 22.
  out.putBytes(nullptr, 0);
  out.putBytes(reinterpret_cast<const uint8_t*>("xyz"), -3);
  EXPECT_EQ(out.tell(), 1 + 2 + 8 + 4 + 4);
  test::Bytes expected;
  expected.u8(0xFF).be16(0x1234).be64(0x0102030405060708ULL).tag("a064").tag("url ");
  EXPECT_EQ(contents(), expected.v);
}

TEST_F(BufferFixture, AtomsPatchTheirSizeIncludingChildren) {
  out.putBe32(0xDEADBEEF);
  // beginAtom returns the offset of the size field it reserved, here 4, after the first word.
  int64_t empty = out.beginAtom("free");
  EXPECT_EQ(empty, 4);
  // endAtom returns the patched size; an atom with no body is 8 bytes of header.
  EXPECT_EQ(out.endAtom(empty), 8);
  int64_t outer = out.beginAtom("moov");
  int64_t inner = out.beginAtom("trak");
  std::vector<uint8_t> payload(20000, 0x5A);  // spans more than one buffer
  out.putBytes(payload.data(), static_cast<int64_t>(payload.size()));
  // trak is 8 + 20000 = 20008 and moov is 8 + 20008 + 4 = 20020; the free atom spans 4 to 12, so
  // moov's size is at 12 and trak's at 20.
  EXPECT_EQ(out.endAtom(inner), 20008);
  out.putBe32(7);
  EXPECT_EQ(out.endAtom(outer), 20020);
  std::vector<uint8_t> d = contents();
  EXPECT_EQ(test::ReadBe32(d, 4), 8u);
  EXPECT_EQ(test::ReadBe32(d, 12), 20020u);
  EXPECT_EQ(test::ReadBe32(d, 20), 20008u);
  EXPECT_EQ(test::ReadBe32(d, d.size() - 4), 7u);
  // Patching a size needs a seek back, yet later writes continue at the end of the file.
  EXPECT_EQ(out.tell(), static_cast<int64_t>(d.size())) << "writing continues at the end";
  EXPECT_EQ(out.error(), 0);
}

TEST_F(BufferFixture, FailedAndShortWritesReachError) {
  for (bool shortWrite : {false, true}) {
    auto shared = std::make_shared<SparseMemoryStream::Shared>();
    // Write 0 succeeds; every later write fails with -ENOSPC or, in the second pass, with half its
    // bytes.
    shared->failFromWrite = 1;
    shared->shortWrite = shortWrite;
    SparseMemoryStream failing(shared);
    OutputBuffer buffer(failing);
    buffer.putBe32(1);
    buffer.flush();
    EXPECT_EQ(buffer.error(), 0);
    buffer.putBe32(2);
    buffer.flush();
    // A short count must be reported as an error just as -ENOSPC is.
    EXPECT_LT(buffer.error(), 0) << "short write: " << shortWrite;
    // The error is kept: later writes leave it negative.
    buffer.putBe32(3);  // carries on without crashing
    buffer.flush();
    EXPECT_LT(buffer.error(), 0);
  }
}

TEST(Descriptors, LengthsUseTheFewestSevenBitGroups) {
  struct Case {
    uint32_t len;
    int bytes;
    std::vector<uint8_t> encoded;  // after the tag
  };
  // Each byte carries 7 bits, high group first, with 0x80 set on all but the last: 200 = 1 x 128 +
  // 72 gives 0x81 0x48, and 0xFFFFFFFF needs five groups, the first holding its top 4 bits as
  // 0x8F.
  const Case cases[] = {
      {0, 1, {0x00}},
      {20, 1, {0x14}},
      {127, 1, {0x7F}},
      {128, 2, {0x81, 0x00}},
      {200, 2, {0x81, 0x48}},
      {16383, 2, {0xFF, 0x7F}},
      {16384, 3, {0x81, 0x80, 0x00}},
      {0xFFFFFFFF, 5, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LengthBytes(c.len), c.bytes) << c.len;
    // A descriptor's full size is the payload plus one tag byte plus the length bytes; 200 gives
    // 203.
    EXPECT_EQ(DescriptorSize(c.len), c.len + 1 + static_cast<uint32_t>(c.bytes)) << c.len;
    auto shared = std::make_shared<SparseMemoryStream::Shared>();
    SparseMemoryStream stream(shared);
    OutputBuffer out(stream);
    // Only the tag and length are written, not the payload, so the file holds 1 + bytes bytes.
    PutDescriptor(out, 3, c.len);
    out.flush();
    std::vector<uint8_t> expected{3};
    expected.insert(expected.end(), c.encoded.begin(), c.encoded.end());
    EXPECT_EQ(SparseMemoryStream::read(*shared, 0, shared->size), expected) << c.len;
  }
}

TEST(Rescale, RoundsByEveryMode) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t a, b, c;
    RoundingMode mode;
    int64_t expected;
  };
  using M = RoundingMode;
  // Rescale gives a * b / c rounded by mode: 3003 x 1000 / 30000 = 100.1 rounds up to 101. For
  // -2.5, Down and AwayFromZero give -3 and Up and TowardZero give -2; NearestHalfAway gives 2 for
  // 7/3 = 2.33 and 3 for 8/3 = 2.67.
  const Case cases[] = {
      {1001 * 3, 1000, 30000, M::Up, 101},
      {301301, 1000, 30000, M::Up, 10044},
      {300300, 1000, 30000, M::Up, 10010},
      {123456789, 1000, 1000, M::Up, 123456789},
      {-5, 1, 2, M::Down, -3},
      {-5, 1, 2, M::Up, -2},
      {-5, 1, 2, M::TowardZero, -2},
      {-5, 1, 2, M::AwayFromZero, -3},
      {-5, 1, 2, M::NearestHalfAway, -3},
      {5, 1, 2, M::Down, 2},
      {5, 1, 2, M::Up, 3},
      {5, 1, 2, M::TowardZero, 2},
      {5, 1, 2, M::AwayFromZero, 3},
      {5, 1, 2, M::NearestHalfAway, 3},
      {7, 1, 3, M::NearestHalfAway, 2},
      {8, 1, 3, M::NearestHalfAway, 3},
      {0, 5, 7, M::Up, 0},
      // a beyond 31 bits with small b and c: split into quotient and remainder
      {(int64_t{1} << 40) + 1, 3, 2, M::Up, 3 * (int64_t{1} << 39) + 2},
      // b or c beyond 31 bits: the exact 128-bit product
      {kMax, kMax, kMax, M::TowardZero, kMax},
      {int64_t{1} << 62, int64_t{1} << 40, int64_t{1} << 41, M::Down, int64_t{1} << 61},
      {3, int64_t{1} << 33, 7, M::TowardZero, 3681400539},  // 25769803776 / 7 = 3681400539.43
      {3, int64_t{1} << 33, 7, M::AwayFromZero, 3681400540},
      {kMax, 2, int64_t{1} << 32, M::TowardZero, kMax / (int64_t{1} << 31)},
      {1000000007, 1000000009, 3000000000LL, M::NearestHalfAway, 333333339},  // 333333338.67
      {1000000007, 1000000009, 3000000000LL, M::Down, 333333338},
      // the most negative value has no positive twin; it is still exact
      {kMin, 1, 2, M::TowardZero, kMin / 2},
      {kMin, 1, 1, M::Up, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rescale(c.a, c.b, c.c, c.mode), c.expected)
        << c.a << " * " << c.b << " / " << c.c << " mode " << static_cast<int>(c.mode);
  }
  // kMin is the value returned for rejected arguments, and kMax is where a quotient too large to
  // fit stops.
  EXPECT_EQ(Rescale(1, -1, 1, M::Up), kMin) << "negative b is refused";
  EXPECT_EQ(Rescale(1, 1, 0, M::Up), kMin) << "zero c is refused";
  EXPECT_EQ(Rescale(kMax, 4, 2, M::Up), kMax) << "an out-of-range quotient saturates";
}

TEST(FracCounterTest, AdvancesWithoutDrift) {
  FracCounter clock;
  // init(30000) sets num to half the denominator, 15000, so val always holds the exact time
  // rounded to nearest.
  clock.init(30000);
  EXPECT_EQ(clock.val, 0);
  EXPECT_EQ(clock.num, 15000);
  // Each add is 1001 whole units in steps of 1/30000, so three of them give 3003 with num
  // unchanged at 15000.
  for (int i = 0; i < 3; ++i) clock.add(int64_t{30000} * 1001);
  EXPECT_EQ(clock.val, 3003);
  EXPECT_EQ(clock.num, 15000);

  // Thirds of a unit: the whole part is the exact value rounded to nearest.
  FracCounter thirds;
  thirds.init(3);
  EXPECT_EQ(thirds.num, 1);
  // num starts at 1 and grows by 1 per add, wrapping at 3: 2, 3 (val 1, num 0), 1, 2, 3 (val 2,
  // num 0), 1, which gives the vals listed.
  const int64_t expectedVal[] = {0, 1, 1, 1, 2, 2};
  for (int64_t v : expectedVal) {
    thirds.add(1);
    EXPECT_EQ(thirds.val, v);
    EXPECT_GE(thirds.num, 0);
    EXPECT_LT(thirds.num, 3);
  }
  // Going backwards keeps num within [0, den).
  FracCounter back;
  back.init(4);
  back.add(-7);  // 2 - 7 = -5 quarters: -2 whole and 3 quarters
  EXPECT_EQ(back.val, -2);
  EXPECT_EQ(back.num, 3);
  // 3 - 3 = 0 quarters, so val stays -2 and num drops to 0.
  back.add(-3);
  EXPECT_EQ(back.val, -2);
  EXPECT_EQ(back.num, 0);
}

}  // namespace
}  // namespace qm
