#include <immintrin.h>

#include <cstddef>

#include "picture/resizer_simd.h"

namespace qm::resizer_simd {

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Only the kernels below are compiled for AVX2 (helper lambdas included); they run only
// after CpuHasAvx2() said yes.
#pragma GCC push_options
#pragma GCC target("avx2")

void FilterColumnsAvx2(const uint8_t* in, int16_t* out, int groups, const int32_t* first,
                       const int16_t* taps, int paddedTaps) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i half = _mm256_set1_epi32(128);
  for (int g = 0; g < groups; ++g) {
    const int x0 = 8 * g;
    // Two columns per register: eight pixels of each, widened, against their eight taps;
    // the low lane sums column 2q's products in four parts, the high lane column 2q + 1's.
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (int t = 0; t < paddedTaps; t += 8) {
      for (int q = 0; q < 4; ++q) {
        const int a = x0 + 2 * q, b = a + 1;
        const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + first[a] + t));
        const __m128i pb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + first[b] + t));
        const __m256i pixels = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(pa, pb));
        const __m128i ta = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(taps + static_cast<ptrdiff_t>(a) * paddedTaps + t));
        const __m128i tb = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(taps + static_cast<ptrdiff_t>(b) * paddedTaps + t));
        const __m256i weights = _mm256_inserti128_si256(_mm256_castsi128_si256(ta), tb, 1);
        acc[q] = _mm256_add_epi32(acc[q], _mm256_madd_epi16(pixels, weights));
      }
    }
    // Lanes: (c0 c2 c4 c6 | c1 c3 c5 c7) after three rounds of pairwise sums, then in order.
    const __m256i s01 = _mm256_hadd_epi32(acc[0], acc[1]);
    const __m256i s23 = _mm256_hadd_epi32(acc[2], acc[3]);
    __m256i sums = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(s01, s23), order);
    sums = _mm256_srai_epi32(_mm256_add_epi32(sums, half), 8);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(sums, sums), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0), _mm256_castsi256_si128(words));
  }
}

void BlendRowsAvx2(const int16_t* const* rows, const int16_t* taps, int count, uint8_t* out,
                   int width) {
  const __m256i half = _mm256_set1_epi32(1 << 19);
  auto block = [&](int x) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int k = 0; k < count; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
      const __m256i pair = _mm256_set1_epi32(
          static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(taps[k + 1])) << 16) |
                           static_cast<uint16_t>(taps[k])));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
    }
    lo = _mm256_srai_epi32(_mm256_add_epi32(lo, half), 20);
    hi = _mm256_srai_epi32(_mm256_add_epi32(hi, half), 20);
    // Unpacking and packing both stay within 128-bit lanes, so the values come back in order.
    const __m256i words = _mm256_packs_epi32(lo, hi);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  };
  int x = 0;
  for (; x + 16 <= width; x += 16) block(x);
  // The last block overlaps the previous one; recomputing those bytes gives the same values.
  if (x < width) block(width - 16);
}

#pragma GCC pop_options

}  // namespace qm::resizer_simd
