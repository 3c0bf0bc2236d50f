// Decoding the program's icon file: one 24-bit bitmap with its AND mask, bottom row first.
#include "platform/sdl/icon.h"

namespace {

uint32_t Read16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

bool IconDecode(const uint8_t* file, size_t size, uint8_t* rgba) {
  // Directory: reserved 0, type 1 (icon), at least one entry of 16 bytes.
  if (!file || size < 6 + 16 || Read16(file) != 0 || Read16(file + 2) != 1 || Read16(file + 4) < 1) return false;
  const uint8_t* entry = file + 6;
  uint32_t bytes = Read32(entry + 8), offset = Read32(entry + 12);
  if (offset > size || bytes > size - offset || bytes < 40) return false;
  const uint8_t* header = file + offset;
  // The bitmap's height counts the colour rows and the mask rows together.
  int32_t width = static_cast<int32_t>(Read32(header + 4)), height = static_cast<int32_t>(Read32(header + 8));
  if (Read32(header) < 40 || width != IconSize || height != 2 * IconSize || Read16(header + 12) != 1 ||
      Read16(header + 14) != 24 || Read32(header + 16) != 0)
    return false;
  const uint32_t colourStride = (IconSize * 3 + 3) & ~3u;
  const uint32_t maskStride = ((IconSize + 31) / 32) * 4;
  const uint32_t headerBytes = Read32(header);
  if (uint64_t(headerBytes) + uint64_t(colourStride + maskStride) * IconSize > bytes) return false;
  const uint8_t* colours = header + headerBytes;
  const uint8_t* mask = colours + colourStride * IconSize;
  for (int y = 0; y < IconSize; y++) {
    const uint8_t* colourRow = colours + colourStride * (IconSize - 1 - y);
    const uint8_t* maskRow = mask + maskStride * (IconSize - 1 - y);
    for (int x = 0; x < IconSize; x++) {
      uint8_t* out = rgba + (y * IconSize + x) * 4;
      out[0] = colourRow[x * 3 + 2];
      out[1] = colourRow[x * 3 + 1];
      out[2] = colourRow[x * 3 + 0];
      bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
      out[3] = transparent ? 0 : 255;
    }
  }
  return true;
}
