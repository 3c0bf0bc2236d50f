// Float values to 16-bit output values, in versions by processor.
#pragma once
#include <cstdint>

// Rounds (ties to even) and clamps n floats into 16-bit values (NaN gives 0), sixteen values a pass
// where lanes (MixerLanes8 or wider, player/mixer_lanes.h) says AVX2 runs, else eight, then one by one.
void Pcm16FromFloats(int16_t* dst, const float* src, int32_t n, int32_t lanes);
