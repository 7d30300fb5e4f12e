#include "picture/resizer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "resizer_test_util.h"

namespace qm {
namespace {

using testing::Yv12Buffer;

// Every kernel this machine can run; each must follow the formula on its own.
std::vector<ResizerKernel> Kernels() {
  std::vector<ResizerKernel> kernels = {ResizerKernel::Reference, ResizerKernel::Scalar};
  if (Resizer::kernelAvailable(ResizerKernel::Avx2)) kernels.push_back(ResizerKernel::Avx2);
  return kernels;
}

const char* NameOf(ResizerKernel k) {
  return k == ResizerKernel::Reference ? "reference"
                                       : (k == ResizerKernel::Scalar ? "scalar" : "avx2");
}

TEST(ResizerTest, EqualSizesCopyEveryPixelUnchanged) {
  std::mt19937 rng(1);
  Yv12Buffer in(66, 50, 3);
  in.fillRandom(rng);
  auto resizer = Resizer::create(66, 50, 66, 50, 0, 0, 0, 0);
  ASSERT_TRUE(resizer);
  EXPECT_EQ(resizer->stepX(), 65536);
  EXPECT_EQ(resizer->stepY(), 65536);
  for (ResizerKernel kernel : Kernels()) {
    Yv12Buffer out(66, 50);
    resizer->scale(out.image(), in.constImage(), kernel);
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < in.planeHeight(p); ++r)
        for (int x = 0; x < in.planeWidth(p); ++x)
          ASSERT_EQ(out.row(p, r)[x], in.row(p, r)[x]) << NameOf(kernel) << " plane " << p;
  }
}

TEST(ResizerTest, Reduce720To368SamplesPixelOneWithPhase15) {
  auto resizer = Resizer::create(368, 2, 720, 2, 0, 0, 0, 0);
  ASSERT_TRUE(resizer);
  EXPECT_EQ(resizer->stepX(), 128222);
  Yv12Buffer in(720, 2);
  const uint8_t first[4] = {10, 200, 40, 90};
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 720; ++x) in.row(0, r)[x] = x < 4 ? first[x] : 0;
  const int16_t* c = resizer->tapsX().taps[15];
  const int sum = c[0] * first[0] + c[1] * first[1] + c[2] * first[2] + c[3] * first[3];
  const int expected = std::clamp(sum >> 8, 0, 255);
  for (ResizerKernel kernel : Kernels()) {
    Yv12Buffer out(368, 2);
    resizer->scale(out.image(), in.constImage(), kernel);
    EXPECT_EQ(out.row(0, 0)[1], expected) << NameOf(kernel);
    EXPECT_EQ(out.row(0, 1)[1], expected) << NameOf(kernel);
  }
}

// 160 -> 320: even outputs copy, odd ones use (-16, 144, 144, -16), which overshoots at a
// hard edge and must be clamped; vertically the same along a constant column.
TEST(ResizerTest, DoublingClampsOvershoot) {
  auto resizer = Resizer::create(320, 240, 160, 120, 0, 0, 0, 0);
  ASSERT_TRUE(resizer);
  EXPECT_EQ(resizer->stepX(), 32768);
  Yv12Buffer in(160, 120);
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < in.planeHeight(p); ++r)
      for (int x = 0; x < in.planeWidth(p); ++x)
        in.row(p, r)[x] = x < in.planeWidth(p) / 2 ? 255 : 0;
  for (ResizerKernel kernel : Kernels()) {
    Yv12Buffer out(320, 240);
    resizer->scale(out.image(), in.constImage(), kernel);
    for (int r : {0, 1, 117, 239}) {
      const uint8_t* row = out.row(0, r);
      EXPECT_EQ(row[156], 255) << NameOf(kernel);
      EXPECT_EQ(row[157], 255) << NameOf(kernel);  // 272 * 255 >> 8 = 270
      EXPECT_EQ(row[159], 127) << NameOf(kernel);  // 128 * 255 >> 8
      EXPECT_EQ(row[160], 0) << NameOf(kernel);
      EXPECT_EQ(row[161], 0) << NameOf(kernel);  // -16 * 255 >> 8 = -16
      EXPECT_EQ(row[319], 0) << NameOf(kernel);
    }
    EXPECT_EQ(out.row(1, 5)[77], 255) << NameOf(kernel);  // chroma 80 -> 160: edge at 40
    EXPECT_EQ(out.row(1, 5)[79], 127) << NameOf(kernel);
    EXPECT_EQ(out.row(1, 5)[81], 0) << NameOf(kernel);
  }
}

TEST(ResizerTest, OneRowChromaPlaneRepeatsThatRow) {
  auto resizer = Resizer::create(16, 12, 16, 2, 0, 0, 0, 0);
  ASSERT_TRUE(resizer);
  Yv12Buffer in(16, 2);
  for (int p = 1; p < 3; ++p)
    for (int x = 0; x < 8; ++x) in.row(p, 0)[x] = static_cast<uint8_t>(30 * x + p);
  for (ResizerKernel kernel : Kernels()) {
    Yv12Buffer out(16, 12);
    resizer->scale(out.image(), in.constImage(), kernel);
    for (int p = 1; p < 3; ++p)
      for (int r = 0; r < 6; ++r)
        for (int x = 0; x < 8; ++x)
          ASSERT_EQ(out.row(p, r)[x], in.row(p, 0)[x]) << NameOf(kernel) << " row " << r;
  }
}

struct BarsCase {
  int srcW, srcH, outW, outH, top, bottom, left, right;
};

// Scaling twice onto different backgrounds: outside the inner rectangle the background must
// survive, inside every byte must be written (the same both times).
TEST(ResizerTest, WritesOnlyTheInnerRectangle) {
  const BarsCase cases[] = {
      {720, 480, 368, 208, 30, 30, 0, 0},  // luma rows 30..177, chroma rows 15..88
      {640, 480, 368, 208, 0, 0, 46, 46},
      {1280, 720, 320, 240, 0, 0, 40, 40},
      {160, 120, 320, 240, 24, 24, 0, 0},
  };
  std::mt19937 rng(7);
  for (const BarsCase& c : cases) {
    Yv12Buffer in(c.srcW, c.srcH);
    in.fillRandom(rng);
    auto resizer =
        Resizer::create(c.outW, c.outH, c.srcW, c.srcH, c.top, c.bottom, c.left, c.right);
    ASSERT_TRUE(resizer);
    for (ResizerKernel kernel : Kernels()) {
      Yv12Buffer a(c.outW, c.outH, 0, 0x00), b(c.outW, c.outH, 0, 0xFF);
      resizer->scale(a.image(), in.constImage(), kernel);
      resizer->scale(b.image(), in.constImage(), kernel);
      for (int p = 0; p < 3; ++p) {
        const int h = p == 0 ? 0 : 1;
        const int x0 = c.left >> h, x1 = (c.outW - c.right) >> h;
        const int y0 = c.top >> h, y1 = (c.outH - c.bottom) >> h;
        for (int r = 0; r < a.planeHeight(p); ++r) {
          for (int x = 0; x < a.planeWidth(p); ++x) {
            const bool inside = r >= y0 && r < y1 && x >= x0 && x < x1;
            if (inside) {
              ASSERT_EQ(a.row(p, r)[x], b.row(p, r)[x])
                  << NameOf(kernel) << " p" << p << " r" << r << " x" << x;
            } else {
              ASSERT_EQ(a.row(p, r)[x], 0x00)
                  << NameOf(kernel) << " p" << p << " r" << r << " x" << x;
              ASSERT_EQ(b.row(p, r)[x], 0xFF)
                  << NameOf(kernel) << " p" << p << " r" << r << " x" << x;
            }
          }
        }
      }
    }
  }
}

TEST(ResizerTest, RefusesSizesItCannotServe) {
  EXPECT_FALSE(Resizer::create(0, 240, 320, 240, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(320, 0, 320, 240, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(320, 240, 0, 240, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(320, 240, 320, 1, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(0x0CCCCCCC, 240, 320, 240, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(320, 240, 16385, 240, 0, 0, 0, 0));
  EXPECT_FALSE(Resizer::create(320, 240, 320, 240, 0, 0, 160, 160));
  EXPECT_FALSE(Resizer::create(320, 240, 320, 240, -2, 0, 0, 0));
  EXPECT_TRUE(Resizer::create(320, 240, 16384, 16384, 0, 0, 0, 0));
}

}  // namespace
}  // namespace qm
