// PNG encoding with zlib: one IHDR, one IDAT of unfiltered rows, IEND.
#include "tools/mediagen/png.h"

#include <zlib.h>

namespace {

// Builds a PNG file in memory: the signature, then IHDR, IDAT and IEND chunks, each written by
// Chunk as a big-endian length, the four-letter type, the data and a zlib CRC-32 taken over type
// and data together. PngEncode puts filter byte 0 in front of each RGB row and deflates all rows
// at level 9 into a single IDAT.
void PutBig32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  PutBig32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBig32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace

Bytes PngEncode(int width, int height, const Bytes& rgb) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBig32(header, uint32_t(width));
  PutBig32(header, uint32_t(height));
  // Bit depth 8, colour type 2 (RGB), default compression and filter, no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(out, "IHDR", header);
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + long(y) * width * 3, rgb.begin() + long(y + 1) * width * 3);
  }
  uLongf size = compressBound(uLong(raw.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
  packed.resize(size);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}
