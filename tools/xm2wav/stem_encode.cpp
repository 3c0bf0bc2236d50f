// Channel stems to WAV sample bytes in one pass over each value: summed, rounded, encoded, cleared.
#include "tools/xm2wav/stem_encode.h"

#include <cstring>

#include "player/mixer_lanes.h"
#include "player/pcm16.h"
#include "player/pcm_wide.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The vector passes keep the running sum and the rounding of the sum so far in registers and go
// through the stems for each run of values: the values of a stem are read once and its bytes
// written once, and nothing but the stems is read. Every pass gives the bytes of the value-by-value
// loop (EncodeValues) to the bit: the adds in the same order, the rounding half to even of the default
// rounding mode, NaN as silence, the same clamps.

namespace {

constexpr float FloatScale = 1.0f / 32768.0f;  // a 16-bit step in the float format's full scale


inline int32_t Clamp(int32_t v, int32_t lowest, int32_t highest) { return v < lowest ? lowest : v > highest ? highest : v; }

inline void Put16(uint8_t* to, int32_t v) {
  to[0] = (uint8_t)v;
  to[1] = (uint8_t)(v >> 8);
}

inline void Put24(uint8_t* to, int32_t v) {
  to[0] = (uint8_t)v;
  to[1] = (uint8_t)(v >> 8);
  to[2] = (uint8_t)(v >> 16);
}

inline void PutFloat(uint8_t* to, float x) {
  const float y = x == x ? x * FloatScale : 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &y, 4);
  for (int b = 0; b < 4; ++b) to[b] = (uint8_t)(bits >> (8 * b));
}

// Values from `i` to `values`, one at a time: the tail the vector passes leave, or everything.
void EncodeValues(WavFormat format, float* const* stems, uint8_t* const* bytes, int32_t count, uint8_t* mix,
                  int32_t i, int32_t values) {
  for (; i < values; ++i) {
    float sum = 0.0f;
    int32_t before = 0;
    for (int32_t k = 0; k < count; ++k) {
      const float x = stems[k][i];
      stems[k][i] = 0.0f;
      sum += x;
      if (format == WavF32) {
        PutFloat(bytes[k] + 4 * (size_t)i, x);
      } else if (format == WavS16) {
        const int32_t now = Pcm16Round(sum);
        Put16(bytes[k] + 2 * (size_t)i, Clamp(now - before, -32768, 32767));
        before = now;
      } else {
        const int32_t now = PcmTo24(sum);
        Put24(bytes[k] + 3 * (size_t)i, Clamp(now - before, Pcm24Lowest, Pcm24Highest));
        before = now;
      }
    }
    if (format == WavF32) PutFloat(mix + 4 * (size_t)i, sum);
    else if (format == WavS16) Put16(mix + 2 * (size_t)i, before);
    else Put24(mix + 3 * (size_t)i, before);
  }
}

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define STEMS_VECTORS 1

// Four 24-bit values into 12 bytes.
inline void Put24x4(uint8_t* to, const int32_t* v) {
  const uint64_t a = (uint64_t)(v[0] & 0xFFFFFF) | (uint64_t)(v[1] & 0xFFFFFF) << 24 | (uint64_t)(uint32_t)v[2] << 48;
  const uint32_t b = (uint32_t)((v[2] >> 16) & 0xFF) | (uint32_t)v[3] << 8;
  std::memcpy(to, &a, 8);
  std::memcpy(to + 8, &b, 4);
}

// Values from i on, eight a pass in 16 bits, four in 24 bits and float; returns where it stopped.
int32_t EncodeSse2(WavFormat format, float* const* stems, uint8_t* const* bytes, int32_t count, uint8_t* mix,
                   int32_t i, int32_t values) {
  const __m128 zero = _mm_setzero_ps();
  if (format == WavF32) {
    const __m128 scale = _mm_set1_ps(FloatScale);
    for (; i + 4 <= values; i += 4) {
      __m128 sum = zero;
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        const __m128 x = _mm_loadu_ps(at);
        _mm_storeu_ps(at, zero);
        sum = _mm_add_ps(sum, x);
        _mm_storeu_ps(reinterpret_cast<float*>(bytes[k] + 4 * (size_t)i), _mm_mul_ps(_mm_and_ps(x, _mm_cmpord_ps(x, x)), scale));
      }
      _mm_storeu_ps(reinterpret_cast<float*>(mix + 4 * (size_t)i), _mm_mul_ps(_mm_and_ps(sum, _mm_cmpord_ps(sum, sum)), scale));
    }
  } else if (format == WavS16) {
    const __m128 highest = _mm_set1_ps(32767.0f);  // below -32768 the pack saturates
    for (; i + 8 <= values; i += 8) {
      __m128 sum0 = zero, sum1 = zero;
      __m128i before = _mm_setzero_si128();
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        sum0 = _mm_add_ps(sum0, _mm_loadu_ps(at));
        sum1 = _mm_add_ps(sum1, _mm_loadu_ps(at + 4));
        _mm_storeu_ps(at, zero);
        _mm_storeu_ps(at + 4, zero);
        const __m128 x0 = _mm_min_ps(_mm_and_ps(sum0, _mm_cmpord_ps(sum0, sum0)), highest);
        const __m128 x1 = _mm_min_ps(_mm_and_ps(sum1, _mm_cmpord_ps(sum1, sum1)), highest);
        const __m128i now = _mm_packs_epi32(_mm_cvtps_epi32(x0), _mm_cvtps_epi32(x1));
        // The saturating subtraction is the clamp of the difference to 16 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes[k] + 2 * (size_t)i), _mm_subs_epi16(now, before));
        before = now;
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(mix + 2 * (size_t)i), before);
    }
  } else {
    const __m128 lowest = _mm_set1_ps((float)Pcm24Lowest), highest = _mm_set1_ps((float)Pcm24Highest);
    const __m128i low = _mm_set1_epi32(Pcm24Lowest), high = _mm_set1_epi32(Pcm24Highest);
    alignas(16) int32_t d[4];
    for (; i + 4 <= values; i += 4) {
      __m128 sum = zero;
      __m128i before = _mm_setzero_si128();
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        sum = _mm_add_ps(sum, _mm_loadu_ps(at));
        _mm_storeu_ps(at, zero);
        const __m128 x = _mm_and_ps(sum, _mm_cmpord_ps(sum, sum));
        const __m128i now = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(x, _mm_set1_ps(256.0f)), lowest), highest));
        __m128i v = _mm_sub_epi32(now, before);
        const __m128i over = _mm_cmpgt_epi32(v, high), under = _mm_cmplt_epi32(v, low);
        v = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), v),
                         _mm_or_si128(_mm_and_si128(over, high), _mm_and_si128(under, low)));
        _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
        Put24x4(bytes[k] + 3 * (size_t)i, d);
        before = now;
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(d), before);
      Put24x4(mix + 3 * (size_t)i, d);
    }
  }
  return i;
}

// Eight 24-bit values into 24 bytes, and zeros into the 4 bytes after them.
[[gnu::target("avx2")]] inline void Put24x8(uint8_t* to, __m256i v) {
  // The low three bytes of each value to the front of its half.
  const __m256i take = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                        9, 10, 12, 13, 14, -1, -1, -1, -1);
  v = _mm256_shuffle_epi8(v, take);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm256_extracti128_si256(v, 1));
}

// Sixteen values rounded to 16 bits, clamped, NaN as 0: below -32768 the conversion gives -32768
// or the lowest integer (past 32 bits), which the saturating pack makes -32768.
[[gnu::target("avx2")]] inline __m256i Round16x16(__m256 x0, __m256 x1, __m256 highest) {
  x0 = _mm256_min_ps(_mm256_and_ps(x0, _mm256_cmp_ps(x0, x0, _CMP_ORD_Q)), highest);
  x1 = _mm256_min_ps(_mm256_and_ps(x1, _mm256_cmp_ps(x1, x1, _CMP_ORD_Q)), highest);
  // The pack works within 128-bit halves; the permutation puts the four quarters in order.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvtps_epi32(x0), _mm256_cvtps_epi32(x1)), 0xD8);
}

// Eight values in the float format's full scale, NaN as 0.
[[gnu::target("avx2")]] inline __m256 ScaleFloat(__m256 x, __m256 scale) {
  return _mm256_mul_ps(_mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q)), scale);
}

// 32 values a pass in float and 16 bits, eight in 24 bits; returns where it stopped.
[[gnu::target("avx2")]] int32_t EncodeAvx2(WavFormat format, float* const* stems, uint8_t* const* bytes,
                                           int32_t count, uint8_t* mix, int32_t values) {
  const __m256 zero = _mm256_setzero_ps();
  int32_t i = 0;
  if (format == WavF32) {
    const __m256 scale = _mm256_set1_ps(FloatScale);
    for (; i + 32 <= values; i += 32) {
      __m256 sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        float* to = reinterpret_cast<float*>(bytes[k] + 4 * (size_t)i);
        const __m256 x0 = _mm256_loadu_ps(at), x1 = _mm256_loadu_ps(at + 8);
        const __m256 x2 = _mm256_loadu_ps(at + 16), x3 = _mm256_loadu_ps(at + 24);
        _mm256_storeu_ps(at, zero);
        _mm256_storeu_ps(at + 8, zero);
        _mm256_storeu_ps(at + 16, zero);
        _mm256_storeu_ps(at + 24, zero);
        sum0 = _mm256_add_ps(sum0, x0);
        sum1 = _mm256_add_ps(sum1, x1);
        sum2 = _mm256_add_ps(sum2, x2);
        sum3 = _mm256_add_ps(sum3, x3);
        _mm256_storeu_ps(to, ScaleFloat(x0, scale));
        _mm256_storeu_ps(to + 8, ScaleFloat(x1, scale));
        _mm256_storeu_ps(to + 16, ScaleFloat(x2, scale));
        _mm256_storeu_ps(to + 24, ScaleFloat(x3, scale));
      }
      float* to = reinterpret_cast<float*>(mix + 4 * (size_t)i);
      _mm256_storeu_ps(to, ScaleFloat(sum0, scale));
      _mm256_storeu_ps(to + 8, ScaleFloat(sum1, scale));
      _mm256_storeu_ps(to + 16, ScaleFloat(sum2, scale));
      _mm256_storeu_ps(to + 24, ScaleFloat(sum3, scale));
    }
  } else if (format == WavS16) {
    const __m256 highest = _mm256_set1_ps(32767.0f);
    for (; i + 32 <= values; i += 32) {
      __m256 sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
      __m256i before0 = _mm256_setzero_si256(), before1 = _mm256_setzero_si256();
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        sum0 = _mm256_add_ps(sum0, _mm256_loadu_ps(at));
        sum1 = _mm256_add_ps(sum1, _mm256_loadu_ps(at + 8));
        sum2 = _mm256_add_ps(sum2, _mm256_loadu_ps(at + 16));
        sum3 = _mm256_add_ps(sum3, _mm256_loadu_ps(at + 24));
        _mm256_storeu_ps(at, zero);
        _mm256_storeu_ps(at + 8, zero);
        _mm256_storeu_ps(at + 16, zero);
        _mm256_storeu_ps(at + 24, zero);
        const __m256i now0 = Round16x16(sum0, sum1, highest), now1 = Round16x16(sum2, sum3, highest);
        // The saturating subtraction is the clamp of the difference to 16 bits.
        __m256i* to = reinterpret_cast<__m256i*>(bytes[k] + 2 * (size_t)i);
        _mm256_storeu_si256(to, _mm256_subs_epi16(now0, before0));
        _mm256_storeu_si256(to + 1, _mm256_subs_epi16(now1, before1));
        before0 = now0;
        before1 = now1;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mix + 2 * (size_t)i), before0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(mix + 2 * (size_t)i + 32), before1);
    }
  } else {
    const __m256 lowest = _mm256_set1_ps((float)Pcm24Lowest), highest = _mm256_set1_ps((float)Pcm24Highest);
    const __m256i low = _mm256_set1_epi32(Pcm24Lowest), high = _mm256_set1_epi32(Pcm24Highest);
    for (; i + 8 <= values; i += 8) {
      __m256 sum = zero;
      __m256i before = _mm256_setzero_si256();
      for (int32_t k = 0; k < count; ++k) {
        float* at = stems[k] + i;
        sum = _mm256_add_ps(sum, _mm256_loadu_ps(at));
        _mm256_storeu_ps(at, zero);
        const __m256 x = _mm256_mul_ps(_mm256_and_ps(sum, _mm256_cmp_ps(sum, sum, _CMP_ORD_Q)), _mm256_set1_ps(256.0f));
        const __m256i now = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(x, lowest), highest));
        Put24x8(bytes[k] + 3 * (size_t)i, _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(now, before), low), high));
        before = now;
      }
      Put24x8(mix + 3 * (size_t)i, before);
    }
  }
  return i;
}
#endif

}  // namespace

void EncodeStems(WavFormat format, float* const* stems, uint8_t* const* bytes, int32_t count, uint8_t* mix,
                 int32_t values, int32_t lanes) {
  int32_t i = 0;
#if defined(STEMS_VECTORS)
  if (lanes != MixerLanes4) i = EncodeAvx2(format, stems, bytes, count, mix, values);
  i = EncodeSse2(format, stems, bytes, count, mix, i, values);  // what the wide passes leave
#else
  (void)lanes;
#endif
  EncodeValues(format, stems, bytes, count, mix, i, values);
}
