/*
 * Checks that the Scalar kernel, and Avx2 and Avx512 where this machine offers them, give exactly
 * the Reference kernel's bytes. Eight fixed sizes plus 60 random ones vary sizes, bars, row
 * padding and contents. Every output starts on the same 0x5A background, so bytes outside the
 * inner rectangle are compared too.
 */
#include <gtest/gtest.h>

#include <random>

#include "picture/resizer.h"
#include "resizer_test_util.h"

namespace qm {
namespace {

using testing::Yv12Buffer;

struct SizeCase {
  int srcW, srcH, outW, outH, top, bottom, left, right;
};

// The faster kernels against the reference on fixed worker sizes and a randomised table of
// sizes, bars, row padding and contents (noise, which overshoots, and smooth ramps).
TEST(ResizerSimdTest, FastKernelsGiveTheReferenceBytes) {
  std::vector<SizeCase> cases = {
      {720, 480, 368, 208, 0, 0, 46, 46},  {1920, 1080, 368, 208, 24, 24, 0, 0},
      {1280, 720, 320, 240, 0, 0, 40, 40}, {160, 120, 320, 240, 0, 0, 0, 0},
      {2, 2, 320, 240, 0, 0, 0, 0},        {324, 244, 368, 208, 0, 0, 46, 46},
      {720, 576, 160, 120, 0, 0, 0, 0},    {8, 6, 7, 5, 0, 0, 0, 0},
  };
  // A fixed seed makes a failing case repeat with the same sizes and contents.
  std::mt19937 rng(20261212);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 60; ++n) {
    SizeCase c{pick(2, 400), pick(2, 300), pick(1, 400), pick(1, 300), 0, 0, 0, 0};
    // Bars are even and always leave at least 2 columns: outW 10 gives (10 - 2) / 4 = 2, so each
    // bar is 0, 2 or 4.
    if (pick(0, 1) && c.outW > 4) c.left = c.right = 2 * pick(0, (c.outW - 2) / 4);
    if (pick(0, 1) && c.outH > 4) c.top = c.bottom = 2 * pick(0, (c.outH - 2) / 4);
    cases.push_back(c);
  }

  std::vector<ResizerKernel> fast = {ResizerKernel::Scalar};
  if (Resizer::kernelAvailable(ResizerKernel::Avx2)) fast.push_back(ResizerKernel::Avx2);
  if (Resizer::kernelAvailable(ResizerKernel::Avx512)) fast.push_back(ResizerKernel::Avx512);

  for (size_t k = 0; k < cases.size(); ++k) {
    const SizeCase& c = cases[k];
    auto resizer =
        Resizer::create(c.outW, c.outH, c.srcW, c.srcH, c.top, c.bottom, c.left, c.right);
    ASSERT_TRUE(resizer) << "case " << k;
    // Half the inputs have no row padding; the rest have 1..40 extra bytes per row.
    Yv12Buffer in(c.srcW, c.srcH, pick(0, 1) ? 0 : pick(1, 40));
    // Every third case is a smooth ramp; the rest are noise, which makes the kernels overshoot and
    // clamp.
    if (k % 3 == 2) {
      for (int p = 0; p < 3; ++p)
        for (int r = 0; r < in.planeHeight(p); ++r)
          for (int x = 0; x < in.planeWidth(p); ++x)
            in.row(p, r)[x] = static_cast<uint8_t>((x * 3 + r * 5 + p * 40) & 255);
    } else {
      in.fillRandom(rng);
    }
    Yv12Buffer expected(c.outW, c.outH, 0, 0x5A);
    resizer->scale(expected.image(), in.constImage(), ResizerKernel::Reference);
    for (ResizerKernel kernel : fast) {
      Yv12Buffer got(c.outW, c.outH, 0, 0x5A);
      resizer->scale(got.image(), in.constImage(), kernel);
      ASSERT_EQ(got.bytes, expected.bytes)
          << "kernel " << static_cast<int>(kernel) << " case " << k << ": " << c.srcW << "x"
          << c.srcH << " -> " << c.outW << "x" << c.outH << " bars " << c.top << "," << c.left;
    }
  }
}

}  // namespace
}  // namespace qm
