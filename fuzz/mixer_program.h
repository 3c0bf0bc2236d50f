// The byte layout the mixer fuzz target reads, shared with the seed writer. Bytes past the end of
// an input read as zero; multi-byte values are little-endian.
//
//   rate        1 byte: index into MixerRates
//   samples     1 byte: 1 + value % MixerSampleMax
//   per sample  1 byte kind (bits 0-1: 0 none, 1 forward, 2 ping-pong loop; bit 2: more than 2^24
//               frames), 2 bytes length (+ 2^24 for a long sample), 4 bytes loop start and 4 bytes
//               loop length, both taken modulo what the sample allows, 1 byte seed of its values
//   operations  1 byte op % MixerOpCount, 1 byte channel % 32, then the op's own bytes
#pragma once
#include <cstdint>

const int32_t MixerRates[] = {1000, 8000, 22050, 44100, 48000, 96000, 384000};
constexpr int32_t MixerRateCount = sizeof MixerRates / sizeof MixerRates[0];
constexpr int32_t MixerSampleMax = 4;
constexpr uint32_t MixerLongSample = 1u << 24;

enum MixerOp : uint8_t {
  MixerOpTrigger,    // 1 byte sample (index into the samples, or the empty sample), 4 bytes start offset
  MixerOpVolume,     // 1 byte volume, 1 byte envelope, 2 bytes fadeout (65535 = 65536), 1 byte global
  MixerOpPanning,    // 1 byte panning, 1 byte envelope panning
  MixerOpFrequency,  // 4 bytes period (clamped to +-2^30), 2 bytes signed period delta, 1 byte table
  MixerOpRestart,    // nothing more
  MixerOpMix,        // 2 bytes frame count: 1 + value % MixerPieceMax
  MixerOpCount
};
constexpr int32_t MixerPieceMax = 2048;
