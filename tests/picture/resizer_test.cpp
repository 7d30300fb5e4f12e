/*
 * Tests Resizer, which is created for an output size, a source size and four bars and then scales
 * YV12 images with a chosen kernel. Every available kernel is held to KernelModel, a
 * double-precision model of the same filter at the same sample positions. Other tests check exact
 * copies at equal sizes, sample positions and phases, a one-row chroma plane, writes confined to
 * the rectangle inside the bars, and refused sizes.
 */
#include "picture/resizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "resizer_test_util.h"

namespace qm {
namespace {

using testing::Yv12Buffer;

// Every kernel this machine can run; each must follow the formula on its own.
std::vector<ResizerKernel> Kernels() {
  // Reference and Scalar run on every machine; the vector kernels are added only where
  // kernelAvailable reports them.
  std::vector<ResizerKernel> kernels = {ResizerKernel::Reference, ResizerKernel::Scalar};
  if (Resizer::kernelAvailable(ResizerKernel::Avx2)) kernels.push_back(ResizerKernel::Avx2);
  if (Resizer::kernelAvailable(ResizerKernel::Avx512)) kernels.push_back(ResizerKernel::Avx512);
  return kernels;
}

// The picture scaled in double precision: the Keys kernel when enlarging, the three-lobe
// Lanczos kernel stretched over its whole reach when reducing,
// sampled at the centred positions rounded to sixteenths, clamped at the plane's edges,
// rounded once at the end.
std::vector<int> KernelModel(const Yv12Buffer& in, int plane, int width, int height) {
  const bool chroma = plane != 0;
  const int inW = in.planeWidth(plane), inH = in.planeHeight(plane);
  // The Keys cubic with a = -0.5: weight 1 at distance 0 and 0 at distances 1 and 2, so equal
  // sizes copy samples unchanged.
  auto keys = [](double r) {
    if (r < 1) return 1.5 * r * r * r - 2.5 * r * r + 1;
    if (r < 2) return -0.5 * (r * r * r - 5 * r * r + 8 * r - 4);
    return 0.0;
  };
  auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
  auto lanczos3 = [&](double r) { return r < 3 ? sinc(r) * sinc(r / 3) : 0.0; };
  // Weights over source indices (clamped into the plane) for one output sample.
  using Weights = std::vector<std::pair<int, double>>;
  auto weights = [&](double position, double scale, int size) {
    // Positions are snapped to sixteenths, the same unit as columnPhase.
    position = std::floor(position * 16 + 0.5) / 16;
    // When reducing, s below 1 widens the kernel by 1 / s: 720 to 360 gives s = 0.5, kernel reach
    // 6 and 7 taps on each side.
    const double s = std::min(scale, 1.0);
    Weights w;
    double sum = 0;
    const int reach = static_cast<int>(std::ceil(3 / s)) + 1;
    const int centre = static_cast<int>(std::floor(position));
    for (int i = centre - reach; i <= centre + reach; ++i) {
      const double r = std::fabs((i - position) * s);
      const double k = scale < 1 ? lanczos3(r) : keys(r);
      // Taps outside the plane reuse the edge sample, and dividing by the sum keeps a flat plane
      // flat.
      w.emplace_back(std::clamp(i, 0, size - 1), k);
      sum += k;
    }
    for (auto& [index, v] : w) v /= sum;
    return w;
  };
  // Ratios are taken per plane, so chroma uses half-size widths on both sides.
  const double scaleX = static_cast<double>(width) / inW;
  const double scaleY = static_cast<double>(height) / inH;
  // The horizontal pass keeps unrounded doubles, so each sample is rounded only once, after the
  // vertical pass.
  std::vector<double> across(static_cast<size_t>(inH) * width);
  for (int x = 0; x < width; ++x) {
    // Chroma columns sit on even luma columns: chroma x is at luma output centre 2x + 0.5, mapped
    // to luma source (2x + 0.5) / scaleX - 0.5 and halved, which gives ((4x + 1) / scaleX - 1) /
    // 4. Rows stay centred for all planes.
    const double position = chroma ? ((4.0 * x + 1) / scaleX - 1) / 4 : (x + 0.5) / scaleX - 0.5;
    const Weights w = weights(position, scaleX, inW);
    for (int r = 0; r < inH; ++r) {
      double v = 0;
      for (const auto& [i, k] : w) v += k * in.row(plane, r)[i];
      across[static_cast<size_t>(r) * width + x] = v;
    }
  }
  std::vector<int> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const Weights w = weights((y + 0.5) / scaleY - 0.5, scaleY, inH);
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (const auto& [r, k] : w) v += k * across[static_cast<size_t>(r) * width + x];
      out[static_cast<size_t>(y) * width + x] =
          std::clamp(static_cast<int>(std::lround(v)), 0, 255);
    }
  }
  return out;
}

const char* NameOf(ResizerKernel k) {
  return k == ResizerKernel::Reference ? "reference"
         : k == ResizerKernel::Scalar  ? "scalar"
         : k == ResizerKernel::Avx2    ? "avx2"
                                       : "avx512";
}

TEST(ResizerTest, EqualSizesCopyEveryPixelUnchanged) {
  std::mt19937 rng(1);
  Yv12Buffer in(66, 50, 3);
  in.fillRandom(rng);
  auto resizer = Resizer::create(66, 50, 66, 50, 0, 0, 0, 0);
  ASSERT_TRUE(resizer);
  // Equal sizes give a step of 65536, 1 << 16, on both axes.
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

// Pixel centres map onto pixel centres: output column x samples (x + 1/2) * srcW / innerW -
// 1/2, rounded to the nearest sixteenth; chroma columns lie on the even luma columns.
TEST(ResizerTest, SamplesCentredPositions) {
  struct Case {
    int srcW, outW;
    bool chroma;
    int x;
    int base;   // integer part of the sampled position
    int phase;  // sixteenths past it
  };
  // Tracing 720 -> 368, column 1: 1.5 * 720 / 368 - 0.5 = 2.4348, and 0.4348 * 16 = 6.96 rounds to
  // phase 7 over base 2.
  const Case cases[] = {
      {720, 368, false, 1, 2, 7},    // 2.4348
      {720, 368, false, 0, 0, 8},    // 0.4783
      {1280, 368, false, 0, 1, 4},   // 1.2391
      {1280, 368, true, 0, 0, 10},   // (3.4783 - 1) / 4 = 0.6196
      {160, 320, false, 0, -1, 12},  // -0.25
      {160, 320, false, 1, 0, 4},    // 0.25
      {160, 320, true, 1, 0, 6},     // (5 / 2 - 1) / 4 = 0.375
      {320, 320, false, 37, 37, 0},  // equal sizes
      {320, 320, true, 37, 37, 0},
  };
  for (const Case& c : cases) {
    auto resizer = Resizer::create(c.outW, 2, c.srcW, 2, 0, 0, 0, 0);
    ASSERT_TRUE(resizer);
    // firstColumn is count / 2 - 1 columns left of the sampled position's integer part, so adding
    // that back recovers base.
    const int before = resizer->tapsX().count / 2 - 1;
    EXPECT_EQ(resizer->firstColumn(c.chroma, c.x) + before, c.base)
        << c.srcW << " -> " << c.outW << " column " << c.x << (c.chroma ? " chroma" : "");
    EXPECT_EQ(resizer->columnPhase(c.chroma, c.x), c.phase)
        << c.srcW << " -> " << c.outW << " column " << c.x << (c.chroma ? " chroma" : "");
  }
}

// The same picture computed in double precision from the continuous kernel at the same
// sampling positions: only the fixed point's rounding may differ, by at most one level,
// and never the same way everywhere (a truncating shift would darken the whole picture).
TEST(ResizerTest, FollowsTheKernelWithinOneLevel) {
  struct Case {
    int srcW, srcH, outW, outH, top, bottom, left, right;
  };
  const Case cases[] = {
      {1280, 720, 368, 208, 0, 0, 0, 0},    {720, 480, 368, 208, 0, 0, 46, 46},
      {640, 360, 480, 272, 0, 0, 0, 0},     {160, 120, 368, 208, 0, 0, 0, 0},
      {1920, 1080, 160, 120, 14, 14, 0, 0},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    // Hard-edged blocks (overshoot, clamping) under fine noise.
    Yv12Buffer in(c.srcW, c.srcH);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int p = 0; p < 3; ++p)
      for (int r = 0; r < in.planeHeight(p); ++r)
        for (int x = 0; x < in.planeWidth(p); ++x) {
          // Blocks 7 wide and 5 tall at levels 0, 120 and 240, shifted per plane, under noise of
          // up to 20 either way.
          const int block = ((x / 7 + r / 5 + p) % 3) * 120;
          in.row(p, r)[x] = static_cast<uint8_t>(std::clamp(block + noise(rng), 0, 255));
        }
    auto resizer =
        Resizer::create(c.outW, c.outH, c.srcW, c.srcH, c.top, c.bottom, c.left, c.right);
    ASSERT_TRUE(resizer);
    Yv12Buffer out(c.outW, c.outH);
    resizer->scale(out.image(), in.constImage());
    for (int p = 0; p < 3; ++p) {
      const int h = p == 0 ? 0 : 1;
      // The model covers only the inner rectangle, halved for chroma: 720x480 -> 368x208 with
      // 46-column bars gives 276x208 luma and 138x104 chroma.
      const int width = (c.outW - c.left - c.right) >> h;
      const int height = (c.outH - c.top - c.bottom) >> h;
      const std::vector<int> model = KernelModel(in, p, width, height);
      double difference = 0;
      int worst = 0;
      for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x) {
          // Output samples are read past the top and left bars, halved for chroma.
          const int d = out.row(p, r + (c.top >> h))[x + (c.left >> h)] -
                        model[static_cast<size_t>(r) * width + x];
          difference += d;
          worst = std::max(worst, std::abs(d));
        }
      const std::string name = std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " -> " +
                               std::to_string(c.outW) + "x" + std::to_string(c.outH) + " plane " +
                               std::to_string(p);
      EXPECT_LE(worst, 1) << name;
      // A mean signed difference under 0.05 rules out rounding that errs the same way across the
      // whole picture.
      EXPECT_LT(std::abs(difference / (width * height)), 0.05) << name;
    }
  }
}

TEST(ResizerTest, OneRowChromaPlaneRepeatsThatRow) {
  // A source height of 2 gives one 8-wide chroma row; the 16x12 output needs 6 chroma rows of the
  // same width.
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
      // One output starts at 0x00 and one at 0xFF: equal inner bytes prove every inner byte was
      // written.
      Yv12Buffer a(c.outW, c.outH, 0, 0x00), b(c.outW, c.outH, 0, 0xFF);
      resizer->scale(a.image(), in.constImage(), kernel);
      resizer->scale(b.image(), in.constImage(), kernel);
      for (int p = 0; p < 3; ++p) {
        const int h = p == 0 ? 0 : 1;
        // Bars are halved for chroma: a left bar of 46 on 368 gives chroma columns 23..160.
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
  // Refused: zero sizes, a one-row source, an output 0x0CCCCCCC wide, a source width of 16385,
  // bars filling the whole width and a negative bar; a 16384x16384 source is still accepted.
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
