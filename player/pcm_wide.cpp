// The mixer's float frames as 24-bit integer and 32-bit float samples.
#include "player/pcm_wide.h"

#include <cmath>
#include <cstring>

int32_t PcmTo24(float x) {
  if (x != x) return 0;
  // x 256 is exact; the clamp comes first so that the conversion cannot overflow.
  float y = x * 256.0f;
  if (y > (float)Pcm24Highest) y = (float)Pcm24Highest;
  if (y < (float)Pcm24Lowest) y = (float)Pcm24Lowest;
  return (int32_t)std::nearbyint(y);  // the default rounding mode: half to even, as the 16-bit output
}

void MixToPcm24(uint8_t* dst, const float* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t v = (uint32_t)PcmTo24(src[i]);
    dst[3 * i] = (uint8_t)v;
    dst[3 * i + 1] = (uint8_t)(v >> 8);
    dst[3 * i + 2] = (uint8_t)(v >> 16);
  }
}

void MixToFloat32(uint8_t* dst, const float* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float x = src[i] == src[i] ? src[i] * (1.0f / 32768.0f) : 0.0f;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(dst + 4 * i, &x, 4);  // the file's byte order already: a plain store
#else
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    dst[4 * i] = (uint8_t)bits;
    dst[4 * i + 1] = (uint8_t)(bits >> 8);
    dst[4 * i + 2] = (uint8_t)(bits >> 16);
    dst[4 * i + 3] = (uint8_t)(bits >> 24);
#endif
  }
}
