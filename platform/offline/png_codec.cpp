// PNG encoding and decoding of 8-bit RGB pictures in memory, over zlib.
#include "platform/offline/png_codec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// Stores v big-endian, most significant byte first, which is how PNG lays out its length, size and
// CRC fields.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Reads back the big-endian form that PutU32 writes.
uint32_t GetU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Appends one chunk: a 4-byte length, the 4-byte type, the data, then a CRC taken over the type
// and data but not the length. An empty chunk such as IEND is just these 12 bytes of frame.
void AddChunk(std::vector<uint8_t>* png, const char type[4], const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  PutU32(head, length);
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (length) crc = crc32(crc, data, length);
  uint8_t tail[4];
  PutU32(tail, uint32_t(crc));
  png->insert(png->end(), head, head + 8);
  if (length) png->insert(png->end(), data, data + length);
  png->insert(png->end(), tail, tail + 4);
}

// Returns whichever of left (a), above (b) or upper-left (c) lies nearest to a + b - c, with ties
// going to a, then b. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5 and 0, so c.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

bool PngEncodeRgb(int32_t width, int32_t height, const uint8_t* rgb, int32_t compression,
                  std::vector<uint8_t>* png) {
  if (width <= 0 || height <= 0) return false;
  const size_t stride = size_t(width) * 3;
  // Every row with the "sub" filter: cheap, and it turns the show's flat areas into zeros.
  std::vector<uint8_t> raw((stride + 1) * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = rgb + size_t(y) * stride;
    uint8_t* dst = raw.data() + size_t(y) * (stride + 1);
    // Each raw row begins with its filter type. Type 1 is "sub": every byte is stored minus the
    // byte one pixel to its left, and the first pixel is kept as it is.
    dst[0] = 1;
    for (size_t i = 0; i < 3 && i < stride; ++i) dst[1 + i] = src[i];
    // The differences wrap modulo 256. Pixels (10,20,30) then (12,20,29) are stored as 1, 10, 20,
    // 30, 2, 0, 255.
    for (size_t i = 3; i < stride; ++i) dst[1 + i] = uint8_t(src[i] - src[i - 3]);
  }
  // compressBound gives the largest output compress2 can produce, and compress2 then shrinks
  // packedSize to the number of bytes it wrote.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), compression) != Z_OK)
    return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t header[13];
  PutU32(header, uint32_t(width));
  PutU32(header + 4, uint32_t(height));
  header[8] = 8;   // bits per channel
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering
  header[12] = 0;  // not interlaced
  // assign replaces whatever the vector already held, so a reused output holds only this picture.
  png->assign(signature, signature + 8);
  AddChunk(png, "IHDR", header, 13);
  AddChunk(png, "IDAT", packed.data(), uint32_t(packedSize));
  AddChunk(png, "IEND", nullptr, 0);
  return true;
}

uint8_t* PngDecodeRgb(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height) {
  if (size < 8 || std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) != 0) return nullptr;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> packed;
  size_t at = 8;
  // Every chunk needs at least its 12 bytes of length, type and CRC. A length larger than what
  // remains returns null instead of reading past the input.
  while (at + 12 <= size) {
    uint32_t length = GetU32(&bytes[at]);
    if (length > size - at - 12) return nullptr;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* data = &bytes[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // The only layout accepted is 8 bits per channel, colour type 2 and no interlacing.
      if (length != 13 || data[8] != 8 || data[9] != 2 || data[12] != 0) return nullptr;
      w = GetU32(data);
      h = GetU32(data + 4);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // IDAT data is joined across chunks, because one zlib stream may be split among several.
      // Chunks of any other type are skipped.
      packed.insert(packed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + length;
  }
  // The 16384 limit bounds the buffers that are sized from the header.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return nullptr;
  const size_t stride = size_t(w) * 3;
  std::vector<uint8_t> raw((stride + 1) * h);
  uLongf rawSize = uLongf(raw.size());
  // The inflated data must fill exactly one filter byte plus stride bytes for every row.
  if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK || rawSize != raw.size())
    return nullptr;
  uint8_t* out = new uint8_t[stride * h];
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = raw.data() + y * (stride + 1);
    uint8_t* row = out + y * stride;
    // The filters read the row above from output that is already decoded, so rows are undone from
    // top to bottom. The first row sees zeros above it.
    const uint8_t* up = y ? row - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
      int x = src[1 + i];
      switch (src[0]) {
        case 0: break;
        // Sums wrap through the uint8_t cast: a stored 255 after a left byte of 30 gives 29.
        case 1: x += a; break;
        case 2: x += b; break;
        // Integer division floors the average.
        case 3: x += (a + b) / 2; break;
        case 4: x += Paeth(a, b, c); break;
        default: delete[] out; return nullptr;
      }
      row[i] = uint8_t(x);
    }
  }
  *width = int32_t(w);
  *height = int32_t(h);
  return out;
}
