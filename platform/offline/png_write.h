// PNG files of RGB pictures, for the capture tool and the tests that look at frames.
#pragma once

#include <cstdint>

// Writes an 8-bit RGB PNG of rows given top first; compression 1 (fast) to 9 (small).
// False when the file cannot be written; then no file of that name is left behind.
bool PngWriteRgb(const char* path, int32_t width, int32_t height, const uint8_t* rgb,
                 int32_t compression = 6);

// Reads an 8-bit RGB PNG (non-interlaced, as PngWriteRgb writes them) into a buffer the caller
// frees with delete[]; null when the file is missing or of another kind.
uint8_t* PngReadRgb(const char* path, int32_t* width, int32_t* height);
