// Float values to 16-bit output values, in versions by processor.
#pragma once
#include <cstdint>

// Rounds (ties to even) and clamps n floats into 16-bit values (NaN gives 0), sixteen values a pass
// where lanes (MixerLanes8 or wider, player/mixer_lanes.h) says AVX2 runs, else eight, then one by one.
void Pcm16FromFloats(int16_t* dst, const float* src, int32_t n, int32_t lanes);

// One float as a 16-bit value: rounded half to even, clamped, NaN as 0, without a library call
// (x - trunc(x) is exact in this range). The value-by-value form of Pcm16FromFloats.
inline int32_t Pcm16Round(float x) {
  if (x != x) x = 0.0f;
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
  int32_t r = (int32_t)x;
  const float f = x - (float)r;
  r += (f > 0.5f) - (f < -0.5f);
  if (f == 0.5f) r += r & 1;
  if (f == -0.5f) r -= r & 1;
  return r;
}
