// The contact sheet's tiles: box-filtered frames in rows with a gap between.
#include "tools/capture/contact_sheet.h"

#include <cstddef>

namespace {

// Frames shrunk to tiles of this width, this many to a row, a gap between.
constexpr int32_t TileWidth = 256, SheetColumns = 6, TileGap = 4;

}  // namespace

void ContactSheetPlace(ContactSheet* sheet, int32_t count, const uint8_t* rgb, int32_t width, int32_t height,
                       int32_t index) {
  // Keeps the frame's aspect: 1920x1080 gives tiles 144 rows high.
  const int32_t tileHeight = TileWidth * height / width;
  // The sheet is sized once, from the first frame placed. Example: count 14 gives 3 rows, a width
  // of 6 * 260 + 4 = 1564 and a height of 3 * 148 + 4 = 448.
  if (sheet->rgb.empty()) {
    int32_t rows = (count + SheetColumns - 1) / SheetColumns;
    sheet->width = SheetColumns * (TileWidth + TileGap) + TileGap;
    sheet->height = rows * (tileHeight + TileGap) + TileGap;
    sheet->rgb.assign(size_t(sheet->width) * sheet->height * 3, 0);
  }
  const int32_t left = TileGap + (index % SheetColumns) * (TileWidth + TileGap);
  const int32_t top = TileGap + (index / SheetColumns) * (tileHeight + TileGap);
  for (int32_t y = 0; y < tileHeight; ++y) {
    int32_t y0 = y * height / tileHeight, y1 = (y + 1) * height / tileHeight;
    for (int32_t x = 0; x < TileWidth; ++x) {
      // Each tile pixel averages the source box [x0, x1) by [y0, y1): shrinking 1920 columns to
      // 256 gives boxes of 7 or 8 columns.
      int32_t x0 = x * width / TileWidth, x1 = (x + 1) * width / TileWidth;
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += rgb[(size_t(sy) * width + sx) * 3 + k];
      uint8_t* out = &sheet->rgb[(size_t(top + y) * sheet->width + left + x) * 3];
      // Adding n / 2 rounds the mean to the nearest value instead of truncating it.
      for (int k = 0; k < 3; ++k) out[k] = uint8_t((sum[k] + n / 2) / n);
    }
  }
}
