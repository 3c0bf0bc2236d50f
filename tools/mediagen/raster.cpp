// Coverage painting and conversion of canvases to the show's RGB source format.
#include "tools/mediagen/raster.h"

#include <algorithm>

// PaintCoverage clips its box to the canvas, then blends colour into each pixel by the share of
// its 16 sub-samples that inside accepts; 12 hits mixes three quarters of the way, and pixels with
// no hits stay untouched. CanvasToRgbSource flattens a canvas bottom row first into three rounded,
// clamped bytes per pixel.
void PaintCoverage(Canvas& c, int x0, int y0, int x1, int y1, const std::function<bool(float, float)>& inside,
                   const std::function<Rgb(float, float)>& colour) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, c.width), y1 = std::min(y1, c.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
      if (!hits) continue;
      c.At(x, y) = Mix(c.At(x, y), colour(x + 0.5f, y + 0.5f), hits / 16.0f);
    }
}

Bytes CanvasToRgbSource(const Canvas& c) {
  Bytes out;
  out.reserve(size_t(c.width) * c.height * 3);
  for (int y = c.height - 1; y >= 0; --y)
    for (int x = 0; x < c.width; ++x) {
      const Rgb& p = c.At(x, y);
      out.push_back(ToByte(p.r));
      out.push_back(ToByte(p.g));
      out.push_back(ToByte(p.b));
    }
  return out;
}
