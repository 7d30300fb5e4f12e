#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "picture/resizer_simd.h"

namespace qm::resizer_simd {

namespace {

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Only the kernels below are compiled for AVX2 (helper lambdas included); they run only
// after CpuHasAvx2() said yes.
#pragma GCC push_options
#pragma GCC target("avx2")

void FilterColumnsAvx2(const uint8_t* in, uint8_t* out, int groups, bool shuffle,
                       const int32_t* base, const int32_t* laneBase, const uint8_t* masks,
                       const int16_t* taps) {
  // Gathered windows hold each column's four pixels in one 32-bit word; these shuffles
  // spread pixels (0, 1) and (2, 3) into 16-bit pairs for the multiply-add.
  const __m256i pairs01 =
      _mm256_setr_epi8(0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1, 0, -1, 1, -1, 4,
                       -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1);
  const __m256i pairs23 =
      _mm256_setr_epi8(2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3, -1, 6,
                       -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  const int* src = reinterpret_cast<const int*>(in);

  // One sum per column for columns 8g .. 8g + 7, in order.
  auto eight = [&](int g) {
    __m256i p01, p23;
    if (shuffle) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + laneBase[2 * g]));
      const __m128i hi =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + laneBase[2 * g + 1]));
      const __m256i px = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
      const uint8_t* m = masks + static_cast<std::ptrdiff_t>(g) * 64;
      p01 = _mm256_shuffle_epi8(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m)));
      p23 = _mm256_shuffle_epi8(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 32)));
    } else {
      const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 8 * g));
      const __m256i px = _mm256_i32gather_epi32(src, idx, 1);
      p01 = _mm256_shuffle_epi8(px, pairs01);
      p23 = _mm256_shuffle_epi8(px, pairs23);
    }
    const int16_t* t = taps + static_cast<std::ptrdiff_t>(g) * 32;
    const __m256i t01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    const __m256i t23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 16));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(p01, t01), _mm256_madd_epi16(p23, t23));
    return _mm256_srai_epi32(sum, 8);
  };

  int g = 0;
  for (; g + 2 <= groups; g += 2) {
    const __m256i words =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(eight(g), eight(g + 1)), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * g), _mm256_castsi256_si128(bytes));
  }
  if (g < groups) {
    const __m256i a = eight(g);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, a), 0xD8);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * g), _mm256_castsi256_si128(bytes));
  }
}

void BlendRowsAvx2(const uint8_t* const rows[4], const int16_t taps[4], uint8_t* out, int width) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = rows[1];
  const uint8_t* r2 = rows[2];
  const uint8_t* r3 = rows[3];
  const int t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3];
  if (width < 32) {
    for (int x = 0; x < width; ++x)
      out[x] = ClampByte((t0 * r0[x] + t1 * r1[x] + t2 * r2[x] + t3 * r3[x]) >> 8);
    return;
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i t01 = _mm256_set1_epi32(
      static_cast<int>((static_cast<uint32_t>(t1) << 16) | static_cast<uint16_t>(t0)));
  const __m256i t23 = _mm256_set1_epi32(
      static_cast<int>((static_cast<uint32_t>(t3) << 16) | static_cast<uint16_t>(t2)));
  auto block = [&](int x) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + x));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r2 + x));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r3 + x));
    const __m256i abLo = _mm256_unpacklo_epi8(a, b), abHi = _mm256_unpackhi_epi8(a, b);
    const __m256i cdLo = _mm256_unpacklo_epi8(c, d), cdHi = _mm256_unpackhi_epi8(c, d);
    auto sum = [&](__m256i ab, __m256i cd) {
      const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(ab, t01), _mm256_madd_epi16(cd, t23));
      return _mm256_srai_epi32(s, 8);
    };
    const __m256i s0 = sum(_mm256_unpacklo_epi8(abLo, zero), _mm256_unpacklo_epi8(cdLo, zero));
    const __m256i s1 = sum(_mm256_unpackhi_epi8(abLo, zero), _mm256_unpackhi_epi8(cdLo, zero));
    const __m256i s2 = sum(_mm256_unpacklo_epi8(abHi, zero), _mm256_unpacklo_epi8(cdHi, zero));
    const __m256i s3 = sum(_mm256_unpackhi_epi8(abHi, zero), _mm256_unpackhi_epi8(cdHi, zero));
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), bytes);
  };
  int x = 0;
  for (; x + 32 <= width; x += 32) block(x);
  // The last block overlaps the previous one; recomputing those bytes gives the same values.
  if (x < width) block(width - 32);
}

#pragma GCC pop_options

}  // namespace qm::resizer_simd
