// Float values to 16-bit output values: the mixer's last step, as wide as the processor allows.
#include "player/pcm16.h"

#include "player/mixer_lanes.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {
#if defined(__SSE2__)
// Sixteen values a pass; the same operations value by value as the eight-value pass. Returns how
// many values it converted.
[[gnu::target("avx2")]] int32_t Pcm16Wide(int16_t* dst, const float* src, int32_t n) {
  const __m256 lowest = _mm256_set1_ps(-32768.0f), highest = _mm256_set1_ps(32767.0f);
  int32_t k = 0;
  for (; k + 15 < n; k += 16) {
    __m256 x0 = _mm256_loadu_ps(src + k);
    __m256 x1 = _mm256_loadu_ps(src + k + 8);
    x0 = _mm256_and_ps(x0, _mm256_cmp_ps(x0, x0, _CMP_ORD_Q));
    x1 = _mm256_and_ps(x1, _mm256_cmp_ps(x1, x1, _CMP_ORD_Q));
    x0 = _mm256_min_ps(_mm256_max_ps(x0, lowest), highest);
    x1 = _mm256_min_ps(_mm256_max_ps(x1, lowest), highest);
    // The pack works within 128-bit halves; the permutation puts the four quarters in order.
    const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(x0), _mm256_cvtps_epi32(x1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return k;
}
#endif

}  // namespace

void Pcm16FromFloats(int16_t* dst, const float* src, int32_t n, int32_t lanes) {
  int32_t k = 0;
#if defined(__SSE2__)
  if (lanes != MixerLanes4) k = Pcm16Wide(dst, src, n);
  // Eight values a pass: the conversion rounds half to even under the default rounding mode, and
  // the values are clamped first, so the saturating pack changes nothing.
  const __m128 lowest = _mm_set1_ps(-32768.0f), highest = _mm_set1_ps(32767.0f);
  for (; k + 7 < n; k += 8) {
    __m128 x0 = _mm_loadu_ps(src + k);
    __m128 x1 = _mm_loadu_ps(src + k + 4);
    x0 = _mm_and_ps(x0, _mm_cmpord_ps(x0, x0));  // NaN gives silence
    x1 = _mm_and_ps(x1, _mm_cmpord_ps(x1, x1));
    x0 = _mm_min_ps(_mm_max_ps(x0, lowest), highest);
    x1 = _mm_min_ps(_mm_max_ps(x1, lowest), highest);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k),
                     _mm_packs_epi32(_mm_cvtps_epi32(x0), _mm_cvtps_epi32(x1)));
  }
#else
  (void)lanes;
#endif
  for (; k < n; ++k) dst[k] = (int16_t)Pcm16Round(src[k]);
}
