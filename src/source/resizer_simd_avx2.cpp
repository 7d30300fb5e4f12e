/*
 * Holds the AVX2 versions of the resizer's two inner loops and the run-time check that gates them.
 * FilterColumnsAvx2 runs the horizontal pass over columns whose taps lie inside the row, eight
 * columns per gather. BlendRowsAvx2 combines four filtered rows with one set of vertical taps, 32
 * pixels per step. Both shift their sums right by 8 and clamp them to 0..255 through saturating
 * packs, giving the scalar formula's bytes.
 */
#include <immintrin.h>

#include <cstring>

#include "source/resizer_simd.h"

namespace qm::resizer_simd {

namespace {

inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

bool CpuHasAvx2() {
  // The builtin feature data is initialised before the query.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Only the kernels below are compiled for AVX2 (helper lambdas included); they run only
// after CpuHasAvx2() said yes.
#pragma GCC push_options
#pragma GCC target("avx2")

void FilterColumnsAvx2(const uint8_t* in, uint8_t* out, int begin, int end, const int32_t* base,
                       const int16_t* grouped) {
  const __m256i zero = _mm256_setzero_si256();
  // This dword order undoes the lane split of the two packs below, so the 16 bytes come out in
  // column order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const int* src = reinterpret_cast<const int*>(in);

  // Four 4-byte windows per lane -> words -> pairwise multiply-add -> one sum per column.
  auto eight = [&](int x) {
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + x));
    // Gather with scale 1: each column's 32-bit load is its four source pixels at byte offset
    // base[x], all inside the row for this range.
    const __m256i px = _mm256_i32gather_epi32(src, idx, 1);
    const int16_t* t = grouped + static_cast<ptrdiff_t>(x) * 4;
    const __m256i tLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    const __m256i tHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 16));
    // In each lane the low unpack holds columns x, x+1 (lane 0) and x+4, x+5 (lane 1), which is
    // why the taps are grouped that way; madd gives two partial sums per column and hadd joins
    // them into columns x..x+7 in order.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), tLo);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), tHi);
    return _mm256_srai_epi32(_mm256_hadd_epi32(lo, hi), 8);
  };

  int x = begin;
  for (; x + 16 <= end; x += 16) {
    const __m256i a = eight(x);
    const __m256i b = eight(x + 8);
    const __m256i words = _mm256_packs_epi32(a, b);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(ordered));
  }
  // begin and end are multiples of 8, so at most one group of 8 remains; after the permute its 8
  // bytes sit in the low 64 bits.
  if (x < end) {
    const __m256i a = eight(x);
    const __m256i words = _mm256_packs_epi32(a, a);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(ordered));
  }
}

void BlendRowsAvx2(const uint8_t* const rows[4], const int16_t taps[4], uint8_t* out, int width) {
  const uint8_t* r0 = rows[0];
  const uint8_t* r1 = rows[1];
  const uint8_t* r2 = rows[2];
  const uint8_t* r3 = rows[3];
  const int t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3];
  // Too narrow for one full block: the overlapping last block below needs at least 32 pixels.
  if (width < 32) {
    for (int x = 0; x < width; ++x)
      out[x] = ClampByte((t0 * r0[x] + t1 * r1[x] + t2 * r2[x] + t3 * r3[x]) >> 8);
    return;
  }
  const __m256i zero = _mm256_setzero_si256();
  // Each dword holds t0 in its low word and t1 in its high word, matching the (r0, r1) word pairs
  // that madd multiplies.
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
    // Every unpack and pack stays within its 128-bit lane: s0..s3 hold pixels 0-3, 4-7, 8-11 and
    // 12-15 in lane 0 and 16-31 the same way in lane 1, so the packs return them in pixel order
    // with no permute.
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
