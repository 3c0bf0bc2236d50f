// WAV headers for 16-bit and 24-bit PCM and 32-bit float stereo data.
#include "tools/xm2wav/wav_format.h"

#include <cstring>

int32_t WavFrameBytes(WavFormat format) { return format == WavS16 ? 4 : format == WavS24 ? 6 : 8; }

int32_t WavHeaderBytes(WavFormat format) { return format == WavF32 ? 58 : 44; }

int64_t WavFramesMax(WavFormat format) {
  // The RIFF size counts every byte after its own field: the header's rest and the data.
  return (0xFFFFFFFFll - (WavHeaderBytes(format) - 8)) / WavFrameBytes(format);
}

void WavFormatHeader(uint8_t* h, WavFormat format, int64_t frames, int32_t rate) {
  const uint32_t frameBytes = (uint32_t)WavFrameBytes(format);
  const uint32_t dataBytes = (uint32_t)(frames * frameBytes);
  const uint32_t headerBytes = (uint32_t)WavHeaderBytes(format);
  auto put32 = [h](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = (uint8_t)(v >> (8 * i));
  };
  auto put16 = [h](int at, uint32_t v) {
    h[at] = (uint8_t)v;
    h[at + 1] = (uint8_t)(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  put32(4, headerBytes - 8 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  const bool isFloat = format == WavF32;
  put32(16, isFloat ? 18 : 16);
  put16(20, isFloat ? 3 : 1);  // IEEE float, or integer PCM
  put16(22, 2);
  put32(24, (uint32_t)rate);
  put32(28, (uint32_t)rate * frameBytes);
  put16(32, frameBytes);
  put16(34, frameBytes * 4);  // bits of one sample: 16, 24 or 32
  int at = 36;
  if (isFloat) {
    put16(36, 0);  // no extension
    std::memcpy(h + 38, "fact", 4);
    put32(42, 4);
    put32(46, (uint32_t)frames);
    at = 50;
  }
  std::memcpy(h + at, "data", 4);
  put32(at + 4, dataBytes);
}
