#include <immintrin.h>

#include <cstddef>
#include <cstdint>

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

void BlendRowsAvx2(const uint8_t* const* rows, const int16_t* taps, int count, int16_t* out,
                   int width) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi32(128);
  // Each pair of taps as one 32-bit word, broadcast straight from memory in the loop.
  int32_t pairs[32];
  for (int k = 0; k + 1 < count && k < 64; k += 2) {
    pairs[k / 2] =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(taps[k + 1])) << 16) |
                             static_cast<uint16_t>(taps[k]));
  }
  auto block = [&](int x) {
    __m256i s[4] = {zero, zero, zero, zero};
    for (int k = 0; k < count; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
      const __m256i pair = _mm256_set1_epi32(pairs[k / 2]);
      // Pixel pairs (row k, row k + 1) as 16-bit words, per 128-bit lane: columns 0-3, 4-7,
      // 8-11, 12-15 of the lane.
      const __m256i abLow = _mm256_unpacklo_epi8(a, b), abHigh = _mm256_unpackhi_epi8(a, b);
      s[0] = _mm256_add_epi32(s[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(abLow, zero), pair));
      s[1] = _mm256_add_epi32(s[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(abLow, zero), pair));
      s[2] = _mm256_add_epi32(s[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(abHigh, zero), pair));
      s[3] = _mm256_add_epi32(s[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(abHigh, zero), pair));
    }
    for (__m256i& v : s) v = _mm256_srai_epi32(_mm256_add_epi32(v, half), 8);
    // Lanes: columns (0-7 | 16-23) and (8-15 | 24-31); then in order.
    const __m256i first = _mm256_packs_epi32(s[0], s[1]);
    const __m256i second = _mm256_packs_epi32(s[2], s[3]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16),
                        _mm256_permute2x128_si256(first, second, 0x31));
  };
  int x = 0;
  for (; x + 32 <= width; x += 32) block(x);
  // The last block overlaps the previous one; recomputing those values gives the same ones.
  if (x < width) block(width - 32);
}

namespace {

// One column's four partial sums: its taps over its values, sixteen at a time and eight for
// the rest (the padded count is a multiple of 8).
template <int kPaddedTaps>
inline __m128i ColumnSums(const int16_t* in, const int16_t* taps, int paddedTaps) {
  const int count = kPaddedTaps > 0 ? kPaddedTaps : paddedTaps;
  __m256i acc = _mm256_setzero_si256();
  int t = 0;
  for (; t + 16 <= count; t += 16) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + t));
    const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps + t));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(values, weights));
  }
  __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  if (t < count) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t));
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + t));
    sums = _mm_add_epi32(sums, _mm_madd_epi16(values, weights));
  }
  return sums;
}

template <int kPaddedTaps>
void FilterColumns(const int16_t* in, uint8_t* out, int width, const int32_t* first,
                   const int16_t* taps, int paddedTaps) {
  const __m128i half = _mm_set1_epi32(1 << 19);
  auto group = [&](int x0) {
    __m128i s[8];
    for (int c = 0; c < 8; ++c) {
      const int x = x0 + c;
      s[c] = ColumnSums<kPaddedTaps>(in + first[x], taps + static_cast<ptrdiff_t>(x) * paddedTaps,
                                     paddedTaps);
    }
    __m128i low = _mm_hadd_epi32(_mm_hadd_epi32(s[0], s[1]), _mm_hadd_epi32(s[2], s[3]));
    __m128i high = _mm_hadd_epi32(_mm_hadd_epi32(s[4], s[5]), _mm_hadd_epi32(s[6], s[7]));
    low = _mm_srai_epi32(_mm_add_epi32(low, half), 20);
    high = _mm_srai_epi32(_mm_add_epi32(high, half), 20);
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x0), _mm_packus_epi16(words, words));
  };
  int x = 0;
  for (; x + 8 <= width; x += 8) group(x);
  // The last group overlaps the previous one; recomputing those bytes gives the same values.
  if (x < width) group(width - 8);
}

}  // namespace

void FilterColumnsAvx2(const int16_t* in, uint8_t* out, int width, const int32_t* first,
                       const int16_t* taps, int paddedTaps) {
  switch (paddedTaps) {
    case 8:
      return FilterColumns<8>(in, out, width, first, taps, paddedTaps);
    case 16:
      return FilterColumns<16>(in, out, width, first, taps, paddedTaps);
    case 24:
      return FilterColumns<24>(in, out, width, first, taps, paddedTaps);
    case 32:
      return FilterColumns<32>(in, out, width, first, taps, paddedTaps);
    default:
      return FilterColumns<0>(in, out, width, first, taps, paddedTaps);
  }
}

#pragma GCC pop_options

}  // namespace qm::resizer_simd
