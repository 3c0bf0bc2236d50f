// One block of channel stems turned into WAV sample bytes in one pass, the mix being their running sum.
#pragma once
#include <cstdint>

#include "tools/xm2wav/wav_format.h"

// Encodes `values` float values of each of the count stems (channel order, silent channels left
// out) into bytes[k], and their sum, added stem by stem in that order from 0, into mix. In float
// each stem is its own values; in 16 and 24 bits each stem is the rounding of the sum up to it less
// the rounding of the sum before it (clamped), so that the stems add up to the mix's integers.
// Every stem value read is set to 0: the stems come out cleared for the next block. bytes[k] and
// mix need 8 bytes of room past their end, where zeros may be written. `lanes` is MixerLanes: AVX2 is used where it says so.
void EncodeStems(WavFormat format, float* const* stems, uint8_t* const* bytes, int32_t count, uint8_t* mix,
                 int32_t values, int32_t lanes);
