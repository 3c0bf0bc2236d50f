// The mixer's float frames as 24-bit integer and 32-bit float samples, for output wider than 16 bits.
#pragma once
#include <cstdint>

// Full scale of the 24-bit samples: the float frames count 16-bit steps, and a 24-bit step is a
// 256th of one.
enum : int32_t { Pcm24Lowest = -8388608, Pcm24Highest = 8388607 };

// One float value as a 24-bit sample: x 256, rounded half to even, clamped; NaN is silence.
int32_t PcmTo24(float x);

// n values as 24-bit little-endian samples, three bytes each.
void MixToPcm24(uint8_t* dst, const float* src, int32_t n);

// n values as 32-bit little-endian floats at full scale 1.0 (a 16-bit step is 1/32768; exact, as
// the scale is a power of two), not clamped; NaN is silence.
void MixToFloat32(uint8_t* dst, const float* src, int32_t n);
