// WAV headers for the tool's three sample formats: 16-bit and 24-bit PCM, and 32-bit float.
#pragma once
#include <cstdint>

enum WavFormat : int32_t { WavS16, WavS24, WavF32 };

enum : int32_t { WavHeaderMax = 58 };

// Bytes of one stereo frame.
int32_t WavFrameBytes(WavFormat format);
// Bytes of the header: 44 for PCM; 58 for float, whose format chunk is two bytes longer and which
// carries a fact chunk with the frame count, as readers of non-PCM data expect.
int32_t WavHeaderBytes(WavFormat format);
// The most frames whose byte counts the header's 32-bit sizes hold.
int64_t WavFramesMax(WavFormat format);
// Writes the header of a file of `frames` stereo frames (at most WavFramesMax) at `rate` into h.
void WavFormatHeader(uint8_t* h, WavFormat format, int64_t frames, int32_t rate);
