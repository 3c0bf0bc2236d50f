// Float RGB canvases with anti-aliased painting by coverage, for the generated pictures.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/mediagen/bytes.h"

struct Rgb {
  float r, g, b;
};
inline Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
inline Rgb Scale(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// A picture with row 0 at the top while it is painted; sources are written bottom row first.
struct Canvas {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Canvas(int w, int h) : width(w), height(h), px(size_t(w) * h, Rgb{0, 0, 0}) {}
  Rgb& At(int x, int y) { return px[size_t(y) * width + x]; }
  const Rgb& At(int x, int y) const { return px[size_t(y) * width + x]; }
};

// Paints `colour(x, y)` over every pixel of the box, weighted by `inside(x, y)` sampled 4 x 4 per pixel.
// Coordinates are continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1).
void PaintCoverage(Canvas& c, int x0, int y0, int x1, int y1, const std::function<bool(float, float)>& inside,
                   const std::function<Rgb(float, float)>& colour);

// RGB source bytes: rows from the bottom of the canvas up, each value rounded and clamped to a byte.
Bytes CanvasToRgbSource(const Canvas& c);

inline uint8_t ToByte(float v) {
  float r = std::floor(v * 255.0f + 0.5f);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}
