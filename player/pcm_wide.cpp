// The mixer's float frames as 24-bit integer and 32-bit float samples.
#include "player/pcm_wide.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// x 256 is exact; the clamp comes first so that the conversion cannot overflow. Rounded half to
// even, as the 16-bit output rounds, without a library call: added to 1.5 x 2^52 in double, a
// value of this size keeps no fraction, and the sum rounds to nearest, ties to even. Written
// without branches, so that the loops over it are vectorised.
inline int32_t To24(float x) {
  float y = x == x ? x * 256.0f : 0.0f;
  y = y > (float)Pcm24Highest ? (float)Pcm24Highest : y;
  y = y < (float)Pcm24Lowest ? (float)Pcm24Lowest : y;
  constexpr double Shift = 6755399441055744.0;
  return (int32_t)(((double)y + Shift) - Shift);
}

}  // namespace

int32_t PcmTo24(float x) { return To24(x); }

void MixToPcm24(uint8_t* dst, const float* src, int32_t n) {
  int32_t values[256];
  for (int32_t at = 0; at < n; at += 256) {
    const int32_t count = n - at < 256 ? n - at : 256;
    int32_t i = 0;
#if defined(__SSE2__)
    // Four at a time: the conversion rounds half to even under the default rounding mode.
    const __m128 lowest = _mm_set1_ps((float)Pcm24Lowest), highest = _mm_set1_ps((float)Pcm24Highest);
    for (; i + 3 < count; i += 4) {
      __m128 x = _mm_loadu_ps(src + at + i);
      x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN gives silence
      x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(x, _mm_set1_ps(256.0f)), lowest), highest);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_cvtps_epi32(x));
    }
#endif
    for (; i < count; ++i) values[i] = To24(src[at + i]);
    uint8_t* to = dst + 3 * (size_t)at;
    for (int32_t i = 0; i < count; ++i) {
      to[3 * i] = (uint8_t)values[i];
      to[3 * i + 1] = (uint8_t)(values[i] >> 8);
      to[3 * i + 2] = (uint8_t)(values[i] >> 16);
    }
  }
}

void MixToFloat32(uint8_t* dst, const float* src, int32_t n) {
  int32_t i = 0;
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Four at a time, stored as they are: the file's byte order already.
  for (; i + 3 < n; i += 4) {
    __m128 x = _mm_loadu_ps(src + i);
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN gives silence
    _mm_storeu_ps(reinterpret_cast<float*>(dst + 4 * (size_t)i), _mm_mul_ps(x, _mm_set1_ps(1.0f / 32768.0f)));
  }
#endif
  for (; i < n; ++i) {
    const float x = src[i] == src[i] ? src[i] * (1.0f / 32768.0f) : 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    dst[4 * i] = (uint8_t)bits;
    dst[4 * i + 1] = (uint8_t)(bits >> 8);
    dst[4 * i + 2] = (uint8_t)(bits >> 16);
    dst[4 * i + 3] = (uint8_t)(bits >> 24);
  }
}
