// PNG files of RGB pictures, for the capture tool and the tests that look at frames.
#pragma once

#include <cstdint>

struct WholeFileSet;  // platform/offline/whole_file.h

// Writes an 8-bit RGB PNG of rows given top first; compression 1 (fast) to 9 (small). False
// (errno set for a failed write) when it cannot be written whole. With a set the file is one
// output of that run, renamed with the others; without one it is renamed at once, and a failure
// leaves no new file of that name.
bool PngWriteRgb(const char* path, int32_t width, int32_t height, const uint8_t* rgb,
                 int32_t compression = 6, WholeFileSet* set = nullptr);

// Reads an 8-bit RGB PNG (non-interlaced, as PngWriteRgb writes them) into a buffer the caller
// frees with delete[]; null when the file is missing or of another kind.
uint8_t* PngReadRgb(const char* path, int32_t* width, int32_t* height);
