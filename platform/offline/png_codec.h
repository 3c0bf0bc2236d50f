// PNG encoding and decoding of 8-bit RGB pictures in memory, over zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An 8-bit RGB PNG of rows given top first, every row with the "sub" filter; compression 1
// (fast) to 9 (small). False when the size is not a picture's or zlib fails.
bool PngEncodeRgb(int32_t width, int32_t height, const uint8_t* rgb, int32_t compression,
                  std::vector<uint8_t>* png);

// Decodes an 8-bit RGB PNG (non-interlaced, any of the five filters) into a buffer the caller
// frees with delete[]; null when the bytes are of another kind.
uint8_t* PngDecodeRgb(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
