// PNG files of RGB pictures, written whole or not at all.
#include "platform/offline/png_write.h"

#include <cstdio>
#include <vector>

#include "platform/offline/png_codec.h"
#include "platform/offline/whole_file.h"

bool PngWriteRgb(const char* path, int32_t width, int32_t height, const uint8_t* rgb, int32_t compression,
                 WholeFileSet* set) {
  std::vector<uint8_t> png;
  // Nothing is written when encoding fails.
  if (!PngEncodeRgb(width, height, rgb, compression, &png)) return false;
  // Without a set, the file is written and renamed in this one call. With a set, it joins that
  // run's outputs.
  if (!set) return WriteWholeFile(path, png.data(), png.size());
  return WholeFileSetWrite(set, path, png.data(), png.size());
}

uint8_t* PngReadRgb(const char* path, int32_t* width, int32_t* height) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
  std::fclose(file);
  // A missing or short prefix gives fewer than 8 bytes, which the decoder refuses.
  return PngDecodeRgb(bytes.data(), bytes.size(), width, height);
}
