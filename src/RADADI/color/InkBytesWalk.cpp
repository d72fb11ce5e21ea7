#include "color/InkBytesWalk.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The lanes are compiled for AVX2 function by function and chosen at run
// time, so that one build runs on every x86-64 processor.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define RADADI_INK_LANES 1
#endif

namespace radadi {
namespace {

// Keys: the fraction past the lower point (0..256, 9 bits) above 23 bits of
// the input's step in the table, so that sorting keys sorts fractions and
// carries the step along.
constexpr uint32_t kStep = 23;
constexpr uint32_t kStepMask = (1u << kStep) - 1;

}  // namespace

// The weights in 256ths, so that a corner's bytes times its weight, summed
// over the five corners, fit 16 bits a channel.
void inkBytesToBgraOneByOne(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra) {
  const int32_t p = t.points;
  const int32_t steps[4] = {p * p * p, p * p, p, 1};
  uint32_t keys[4][256];
  int32_t offsets[4][256];
  for (int k = 0; k < 4; ++k)
    for (uint32_t s = 0; s < 256; ++s) {
      const uint32_t x = s * static_cast<uint32_t>(p - 1) * 256u / 255u;
      uint32_t i = x / 256u;
      if (i > static_cast<uint32_t>(p - 2)) i = static_cast<uint32_t>(p - 2);
      offsets[k][s] = static_cast<int32_t>(i) * steps[k];
      keys[k][s] = (x - i * 256u) << kStep | static_cast<uint32_t>(steps[k]);
    }
  const uint32_t* table = t.bytesTable.data();
  const uint8_t* c0 = planes.data[0];
  const uint8_t* c1 = planes.data[1];
  const uint8_t* c2 = planes.data[2];
  const uint8_t* c3 = planes.data[3];
  const int64_t s0 = planes.stride[0], s1 = planes.stride[1], s2 = planes.stride[2], s3 = planes.stride[3];
  for (int64_t i = 0; i < pixels; ++i) {
    const uint8_t v[4] = {c0[i * s0], c1[i * s1], c2[i * s2], c3[i * s3]};
    uint32_t key[4] = {keys[0][v[0]], keys[1][v[1]], keys[2][v[2]], keys[3][v[3]]};
    int32_t at = offsets[0][v[0]] + offsets[1][v[1]] + offsets[2][v[2]] + offsets[3][v[3]];
    const auto order = [&](int a, int b) {
      const uint32_t hi = std::max(key[a], key[b]), lo = std::min(key[a], key[b]);
      key[a] = hi, key[b] = lo;
    };
    order(0, 1), order(2, 3), order(0, 2), order(1, 3), order(1, 2);
    uint32_t previous = 256;
    uint8_t* out = bgra + 4 * i;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int k = 0; k <= 4; ++k) {
      const uint32_t f = k < 4 ? key[k] >> kStep : 0;
      const __m128i corner = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(table[at])), zero);
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(corner, _mm_set1_epi16(static_cast<int16_t>(previous - f))));
      previous = f;
      if (k < 4) at += static_cast<int32_t>(key[k] & kStepMask);
    }
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
    out[0] = static_cast<uint8_t>(packed), out[1] = static_cast<uint8_t>(packed >> 8),
    out[2] = static_cast<uint8_t>(packed >> 16);
#else
    uint32_t b = 0, g = 0, r = 0;
    for (int k = 0; k <= 4; ++k) {
      const uint32_t f = k < 4 ? key[k] >> kStep : 0;
      const uint32_t w = previous - f, corner = table[at];
      b += w * (corner & 0xFF), g += w * ((corner >> 8) & 0xFF), r += w * ((corner >> 16) & 0xFF);
      previous = f;
      if (k < 4) at += static_cast<int32_t>(key[k] & kStepMask);
    }
    out[0] = static_cast<uint8_t>((b + 128) >> 8), out[1] = static_cast<uint8_t>((g + 128) >> 8),
    out[2] = static_cast<uint8_t>((r + 128) >> 8);
#endif
  }
}

#ifdef RADADI_INK_LANES
namespace {

#define RADADI_AVX2 __attribute__((target("avx2")))
#define RADADI_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// What every block of eight pixels shares.
struct Lanes {
  __m256i pointsLess1, lastCell, by255, stepPairs[2], stepKey[4];
};

// The keys of two inks, `first` and `first` + 1, of eight pixels, and the
// offset of their cells: the two inks side by side in the halves of a lane,
// so that one 16-bit operation does both and one paired multiply-add sums
// cell x step over them. The cells and fractions are the one by one walk's:
// x = s (points - 1) 256 / 255 is m + m / 255 for m = s (points - 1), and
// m / 255 is (m 0x8081) >> 23 for every m of 16 bits.
RADADI_AVX2_INLINE __m256i keysOf(const Lanes& l, __m128i first, __m128i second, int k, __m256i (&key)[4]) {
  const __m256i s = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(first, second));
  const __m256i m = _mm256_mullo_epi16(s, l.pointsLess1);
  const __m256i x = _mm256_add_epi16(m, _mm256_srli_epi16(_mm256_mulhi_epu16(m, l.by255), 7));
  const __m256i cell = _mm256_min_epu16(_mm256_srli_epi16(x, 8), l.lastCell);
  // The fraction (to 256) as the top 9 bits of its half.
  const __m256i fraction = _mm256_slli_epi16(_mm256_sub_epi16(x, _mm256_slli_epi16(cell, 8)), kStep - 16);
  key[k] = _mm256_or_si256(_mm256_slli_epi32(fraction, 16), l.stepKey[k]);
  key[k + 1] = _mm256_or_si256(_mm256_and_si256(fraction, _mm256_set1_epi32(static_cast<int>(0xFFFF0000u))),
                               l.stepKey[k + 1]);
  return _mm256_madd_epi16(cell, l.stepPairs[k / 2]);
}

RADADI_AVX2_INLINE void order(__m256i& a, __m256i& b) {
  const __m256i hi = _mm256_max_epu32(a, b);
  b = _mm256_min_epu32(a, b);
  a = hi;
}

// Eight lanes from eight places, each a broadcast load blended in.
RADADI_AVX2_INLINE __m256i cornersAt(const int* table, const int32_t (&at)[8]) {
  __m256i v = _mm256_set1_epi32(table[at[0]]);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[1]]), 0x02);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[2]]), 0x04);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[3]]), 0x08);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[4]]), 0x10);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[5]]), 0x20);
  v = _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[6]]), 0x40);
  return _mm256_blend_epi32(v, _mm256_set1_epi32(table[at[7]]), 0x80);
}

// Eight pixels' B, G, R in the low three bytes of each lane (the fourth is
// zero): the same sums, weights and rounding as the one by one walk.
RADADI_AVX2_INLINE __m256i eightPixels(const Lanes& l, const int* table, const __m128i (&samples)[4]) {
  __m256i key[4];
  __m256i at = _mm256_add_epi32(keysOf(l, samples[0], samples[1], 0, key), keysOf(l, samples[2], samples[3], 2, key));
  order(key[0], key[1]), order(key[2], key[3]), order(key[0], key[2]), order(key[1], key[3]), order(key[1], key[2]);
  const __m256i stepMask = _mm256_set1_epi32(static_cast<int>(kStepMask));
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF);
  // A lane's low 16 bits into both halves.
  const __m256i both = _mm256_set_epi8(13, 12, 13, 12, 9, 8, 9, 8, 5, 4, 5, 4, 1, 0, 1, 0, 13, 12, 13, 12, 9, 8, 9, 8, 5,
                                       4, 5, 4, 1, 0, 1, 0);
  // The corners one load each: on the processors measured, a gather of
  // eight took three times as long as eight loads.
  alignas(32) int32_t corners[5][8];
  for (int k = 0; k <= 4; ++k) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(corners[k]), at);
    if (k < 4) at = _mm256_add_epi32(at, _mm256_and_si256(key[k], stepMask));
  }
  // Read back as numbers, not taken out of the lanes one by one (which
  // takes the shuffle port the corners need).
  asm volatile("" : : "r"(corners) : "memory");
  __m256i previous = _mm256_set1_epi32(256);
  // B and R in the two 16-bit halves of a lane, G in the lower one.
  __m256i br = _mm256_setzero_si256(), g = _mm256_setzero_si256();
  for (int k = 0; k <= 4; ++k) {
    const __m256i f = k < 4 ? _mm256_srli_epi32(key[k], kStep) : _mm256_setzero_si256();
    const __m256i w = _mm256_sub_epi32(previous, f);
    const __m256i corner = cornersAt(table, corners[k]);
    br = _mm256_add_epi16(br, _mm256_mullo_epi16(_mm256_and_si256(corner, lowBytes), _mm256_shuffle_epi8(w, both)));
    // G, and the fourth byte times no weight.
    g = _mm256_add_epi16(g, _mm256_mullo_epi16(_mm256_srli_epi16(corner, 8), w));
    previous = f;
  }
  br = _mm256_srli_epi16(_mm256_add_epi16(br, _mm256_set1_epi32(0x00800080)), 8);
  g = _mm256_and_si256(_mm256_add_epi32(g, _mm256_set1_epi32(0x80)), _mm256_set1_epi32(0xFF00));
  return _mm256_or_si256(br, g);
}

RADADI_AVX2 void inkBytesLanes(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra) {
  const int32_t p = t.points;
  const int32_t steps[4] = {p * p * p, p * p, p, 1};
  Lanes l;
  l.pointsLess1 = _mm256_set1_epi16(static_cast<int16_t>(p - 1));
  l.lastCell = _mm256_set1_epi16(static_cast<int16_t>(p - 2));
  l.by255 = _mm256_set1_epi16(static_cast<int16_t>(0x8081));
  l.stepPairs[0] = _mm256_set1_epi32(steps[0] | steps[1] << 16);
  l.stepPairs[1] = _mm256_set1_epi32(steps[2] | steps[3] << 16);
  for (int k = 0; k < 4; ++k) l.stepKey[k] = _mm256_set1_epi32(steps[k]);
  const int* table = reinterpret_cast<const int*>(t.bytesTable.data());
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const bool contiguous =
      planes.stride[0] == 1 && planes.stride[1] == 1 && planes.stride[2] == 1 && planes.stride[3] == 1;
  int64_t i = 0;
  if (contiguous)
    for (; i + 8 <= pixels; i += 8) {
      const __m128i samples[4] = {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes.data[0] + i)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes.data[1] + i)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes.data[2] + i)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes.data[3] + i))};
      const __m256i rgb = eightPixels(l, table, samples);
      auto* out = reinterpret_cast<__m256i*>(bgra + 4 * i);
      _mm256_storeu_si256(out, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(out), alpha), rgb));
    }
  // Other strides, and the last few pixels, through eight samples gathered
  // here; every sample of a block is read before any pixel is written, so
  // planes inside the picture itself are safe.
  for (; i < pixels; i += 8) {
    const int64_t n = std::min<int64_t>(8, pixels - i);
    alignas(16) uint8_t gathered[4][16] = {};
    for (int k = 0; k < 4; ++k)
      for (int64_t j = 0; j < n; ++j) gathered[k][j] = planes.data[k][(i + j) * planes.stride[k]];
    __m128i samples[4];
    for (int k = 0; k < 4; ++k) samples[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(gathered[k]));
    alignas(32) uint8_t rgb[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(rgb), eightPixels(l, table, samples));
    for (int64_t j = 0; j < n; ++j) std::memcpy(bgra + 4 * (i + j), rgb + 4 * j, 3);
  }
}

}  // namespace
#endif

bool inkBytesWalkHasLanes(int32_t points) {
#ifdef RADADI_INK_LANES
  // Steps below 2^15 (the paired multiply's halves, and a key's low half).
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2 && points >= 2 && points <= 31;
#else
  (void)points;
  return false;
#endif
}

void inkBytesToBgra(const SrgbTransform& t, const SrgbPlanes& planes, int64_t pixels, uint8_t* bgra) {
#ifdef RADADI_INK_LANES
  if (inkBytesWalkHasLanes(t.points)) {
    inkBytesLanes(t, planes, pixels, bgra);
    return;
  }
#endif
  inkBytesToBgraOneByOne(t, planes, pixels, bgra);
}

}  // namespace radadi
