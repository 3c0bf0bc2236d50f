// The 44-byte header of a 16-bit stereo PCM WAV file, for every tool that writes one.
#pragma once

#include <cstdint>
#include <cstring>

// The most frames whose byte counts the header's 32-bit sizes hold.
constexpr int64_t WavMaxFrames = (0xFFFFFFFFll - 36) / 4;

// The header of a file holding `frames` frames (at most WavMaxFrames) at `rate` frames a second.
inline void WavHeader(uint8_t h[44], int64_t frames, int32_t rate) {
  const uint32_t dataBytes = uint32_t(frames * 4);
  auto put32 = [h](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = uint8_t(v >> (8 * i));
  };
  auto put16 = [h](int at, uint16_t v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, 2);  // stereo
  put32(24, uint32_t(rate));
  put32(28, uint32_t(rate) * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, dataBytes);
}
