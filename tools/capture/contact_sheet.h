// The contact sheet: frames of the show shrunk to tiles, six to a row, in one picture.
#pragma once

#include <cstdint>
#include <vector>

struct ContactSheet {
  std::vector<uint8_t> rgb;  // RGB, top row first; empty until the first tile
  int32_t width = 0, height = 0;
};

// Shrinks a frame (RGB, top row first) by averaging the pixels under each tile pixel and puts it
// in tile `index` of a sheet of `count` tiles.
void ContactSheetPlace(ContactSheet* sheet, int32_t count, const uint8_t* rgb, int32_t width, int32_t height,
                       int32_t index);
