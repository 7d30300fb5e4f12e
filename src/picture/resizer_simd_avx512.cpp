#include <immintrin.h>

#include <cstdint>

#include "picture/resizer_simd.h"

namespace qm::resizer_simd {

bool CpuHasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// Only the kernel below is compiled for AVX-512 (its helper lambda included); it runs only
// after CpuHasAvx512() said yes.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")
// GCC 12's own AVX-512 shift wrappers start from an undefined register and warn about it.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

void BlendRowsAvx512(const uint8_t* const* rows, const int16_t* taps, int count, int16_t* out,
                     int width) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i half = _mm512_set1_epi32(128);
  // Each pair of taps as one 32-bit word, broadcast straight from memory in the loop.
  int32_t pairs[32];
  for (int k = 0; k + 1 < count && k < 64; k += 2) {
    pairs[k / 2] =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(taps[k + 1])) << 16) |
                             static_cast<uint16_t>(taps[k]));
  }
  // Quadwords of the two packed results in column order: lanes (0-7 | 16-23 | 32-39 | 48-55)
  // and (8-15 | 24-31 | 40-47 | 56-63).
  const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  auto block = [&](int x) {
    __m512i s[4] = {zero, zero, zero, zero};
    for (int k = 0; k < count; k += 2) {
      const __m512i a = _mm512_loadu_si512(rows[k] + x);
      const __m512i b = _mm512_loadu_si512(rows[k + 1] + x);
      const __m512i pair = _mm512_set1_epi32(pairs[k / 2]);
      // Pixel pairs (row k, row k + 1) as 16-bit words, per 128-bit lane: columns 0-3, 4-7,
      // 8-11, 12-15 of the lane.
      const __m512i abLow = _mm512_unpacklo_epi8(a, b), abHigh = _mm512_unpackhi_epi8(a, b);
      s[0] = _mm512_add_epi32(s[0], _mm512_madd_epi16(_mm512_unpacklo_epi8(abLow, zero), pair));
      s[1] = _mm512_add_epi32(s[1], _mm512_madd_epi16(_mm512_unpackhi_epi8(abLow, zero), pair));
      s[2] = _mm512_add_epi32(s[2], _mm512_madd_epi16(_mm512_unpacklo_epi8(abHigh, zero), pair));
      s[3] = _mm512_add_epi32(s[3], _mm512_madd_epi16(_mm512_unpackhi_epi8(abHigh, zero), pair));
    }
    for (__m512i& v : s) v = _mm512_srai_epi32(_mm512_add_epi32(v, half), 8);
    const __m512i first = _mm512_packs_epi32(s[0], s[1]);
    const __m512i second = _mm512_packs_epi32(s[2], s[3]);
    _mm512_storeu_si512(out + x, _mm512_permutex2var_epi64(first, firstHalf, second));
    _mm512_storeu_si512(out + x + 32, _mm512_permutex2var_epi64(first, secondHalf, second));
  };
  int x = 0;
  for (; x + 64 <= width; x += 64) block(x);
  // The last block overlaps the previous one; recomputing those values gives the same ones.
  if (x < width) block(width - 64);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

}  // namespace qm::resizer_simd
