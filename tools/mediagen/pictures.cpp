// Painting of the emblem, the film-strip pictures and the icon, all from geometry and a few gradients.
#include "tools/mediagen/pictures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float Pi = 3.14159265f;

float Fract(float v) { return v - std::floor(v); }
float Smooth(float e0, float e1, float v) {
  float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// Light falling from the upper left onto a surface facing angle `a` (screen angles, y down).
float Light(float a) { return 0.62f + 0.38f * std::cos(a + 2.35f); }

}  // namespace

Canvas Emblem(int size) {
  Canvas c(size, size);
  const float k = size / 128.0f, cx = size / 2.0f, cy = size / 2.0f;
  auto polar = [&](float x, float y, float& r, float& a) {
    r = std::hypot(x - cx, y - cy) / k;
    a = std::atan2(y - cy, x - cx);
  };
  // The cog: a ring with sixteen tapered teeth.
  PaintCoverage(
      c, 0, 0, size, size,
      [&](float x, float y) {
        float r, a;
        polar(x, y, r, a);
        if (r < 46.5f || r > 61.0f) return false;
        if (r < 54.0f) return true;
        float phase = Fract(a * 16 / (2 * Pi) + 0.5f) - 0.5f;  // -0.5..0.5 across one tooth period
        float half = 0.25f - 0.1f * (r - 54.0f) / 7.0f;        // narrower towards the tip
        return std::fabs(phase) < half;
      },
      [&](float x, float y) {
        float r, a;
        polar(x, y, r, a);
        Rgb bronze{0.86f, 0.56f, 0.24f}, dark{0.35f, 0.18f, 0.07f};
        float shade = Light(a) * (0.85f + 0.15f * std::cos((r - 46.5f) * 0.6f));
        return Mix(dark, bronze, shade);
      });
  // The plate that the gears wear (radius 43 of 128 covers the 0.33 disc), with a gold rim.
  PaintCoverage(
      c, 0, 0, size, size,
      [&](float x, float y) {
        float r, a;
        polar(x, y, r, a);
        return r < 43.5f;
      },
      [&](float x, float y) {
        float r, a;
        polar(x, y, r, a);
        if (r > 38.0f) {
          Rgb gold{1.0f, 0.84f, 0.40f}, deep{0.55f, 0.36f, 0.10f};
          return Mix(deep, gold, Light(a + Pi) * (0.7f + 0.3f * std::sin((r - 38.0f) * 0.57f)));
        }
        // Deep blue, lighter towards the centre, with fine concentric grooves.
        Rgb deep{0.04f, 0.06f, 0.22f}, mid{0.10f, 0.20f, 0.50f};
        Rgb base = Mix(mid, deep, r / 38.0f);
        float groove = std::fabs(Fract(r / 5.0f) - 0.5f) < 0.08f ? 1.25f : 1.0f;
        base = Scale(base, groove);
        // Six petals of a rosette in teal to white.
        float petal = 9.0f + 25.0f * std::pow(std::fabs(std::cos(3 * a)), 1.6f);
        float edge = Smooth(petal + 0.8f, petal - 0.8f, r);
        Rgb teal = Mix(Rgb{0.10f, 0.75f, 0.85f}, Rgb{0.90f, 1.0f, 1.0f}, 1.0f - r / 34.0f);
        base = Mix(base, Scale(teal, 0.75f + 0.25f * Light(a)), edge * Smooth(5.0f, 10.0f, r));
        // A ring of small dots between the petals.
        float da = Fract(a * 6 / (2 * Pi)) - 0.5f, dr = r - 31.0f;
        if (std::hypot(da * 2 * Pi * 31.0f / 6, dr) < 2.0f) base = Rgb{1.0f, 0.85f, 0.45f};
        // The hub.
        if (r < 7.0f) base = Mix(Rgb{0.55f, 0.36f, 0.10f}, Rgb{1.0f, 0.88f, 0.5f}, Light(a + Pi) * (r / 7.0f));
        return base;
      });
  return c;
}

namespace {

// Picture `scene` at frame `f` of eight, u across and v down, both 0..1.
Rgb Scene(int scene, int f, float u, float v) {
  const float t = f / 8.0f;
  switch (scene) {
    case 0: {  // a sun rising over the sea
      const float horizon = 0.6f, sy = 0.62f - 0.45f * t, sr = 0.13f;
      if (v < horizon) {
        Rgb sky = Mix(Rgb{0.10f, 0.12f, 0.40f}, Rgb{1.0f, 0.55f, 0.25f}, std::pow(v / horizon, 1.5f));
        float d = std::hypot((u - 0.5f) * 0.85f, v - sy);
        if (d < sr) return Rgb{1.0f, 0.92f, 0.55f};
        return Mix(sky, Rgb{1.0f, 0.8f, 0.4f}, 0.5f * std::exp(-d * 8));
      }
      float w = (v - horizon) / (1 - horizon);
      Rgb sea = Mix(Rgb{0.25f, 0.20f, 0.35f}, Rgb{0.04f, 0.06f, 0.20f}, w);
      float glitter = std::sin(v * 140 + std::sin(u * 17 + f) * 3) > 0.6f ? 1.0f : 0.0f;
      float beam = std::exp(-std::pow((u - 0.5f) / (0.08f + 0.2f * w), 2));
      return Mix(sea, Rgb{1.0f, 0.75f, 0.4f}, glitter * beam * (1 - 0.6f * t));
    }
    case 1: {  // a turning cube drawn in lines
      const float ang = t * Pi / 2, tilt = 0.5f;
      float best = 1e9f;
      const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
      float px[8], py[8];
      for (int i = 0; i < 8; ++i) {
        float x = (i & 1) ? 1.f : -1.f, y = (i & 2) ? 1.f : -1.f, z = (i & 4) ? 1.f : -1.f;
        float x1 = x * std::cos(ang) - z * std::sin(ang), z1 = x * std::sin(ang) + z * std::cos(ang);
        float y1 = y * std::cos(tilt) - z1 * std::sin(tilt), z2 = y * std::sin(tilt) + z1 * std::cos(tilt);
        float s = 0.22f / (1 + z2 * 0.15f);
        px[i] = 0.5f + x1 * s;
        py[i] = 0.5f + y1 * s * 0.9f;
      }
      for (auto& e : edges) {
        float ax = px[e[0]], ay = py[e[0]], bx = px[e[1]] - ax, by = py[e[1]] - ay;
        float h = std::clamp(((u - ax) * bx + (v - ay) * by) / (bx * bx + by * by), 0.0f, 1.0f);
        best = std::min(best, std::hypot(u - ax - bx * h, (v - ay - by * h) * 0.9f));
      }
      Rgb bg = Mix(Rgb{0.02f, 0.10f, 0.08f}, Rgb{0.05f, 0.25f, 0.18f}, v);
      return Mix(bg, Rgb{0.5f, 1.0f, 0.6f}, Smooth(0.03f, 0.012f, best));
    }
    case 2: {  // plasma
      float a = std::sin(u * 9 + t * 6) + std::sin(v * 11 - t * 4) + std::sin((u + v) * 7 + t * 5) +
                std::sin(std::hypot(u - 0.5f, v - 0.5f) * 16 - t * 8);
      return Rgb{0.5f + 0.5f * std::sin(a * 1.5f), 0.5f + 0.5f * std::sin(a * 1.5f + 2.1f),
                 0.5f + 0.5f * std::sin(a * 1.5f + 4.2f)};
    }
    case 3: {  // a ball bouncing over a chequered floor
      const float floorY = 0.62f;
      if (v > floorY) {
        float depth = (v - floorY) / (1 - floorY);
        float z = 1.0f / (depth + 0.08f), xw = (u - 0.5f) * z;
        bool check = (int(std::floor(xw * 2)) + int(std::floor(z * 1.5f + t * 3))) & 1;
        Rgb tile = check ? Rgb{0.85f, 0.85f, 0.9f} : Rgb{0.15f, 0.15f, 0.35f};
        float sd = std::hypot((u - 0.5f) * 1.2f, (v - 0.66f) * 4);
        float shadow = 1 - 0.6f * Smooth(0.2f, 0.05f, sd) * (0.6f + 0.4f * (1 - std::fabs(std::sin(t * 2 * Pi))));
        return Scale(Mix(tile, Rgb{0.3f, 0.2f, 0.5f}, 1 - depth), shadow);
      }
      float by = floorY - 0.12f - 0.4f * std::fabs(std::sin(t * 2 * Pi));
      float d = std::hypot(u - 0.5f, (v - by) * 0.85f);
      if (d < 0.12f) {
        float l = std::clamp(1.2f - std::hypot(u - 0.45f, (v - by) * 0.85f + 0.05f) * 6, 0.2f, 1.0f);
        bool band = std::sin((u - 0.5f) * 40 + t * 12) > 0;
        return Scale(band ? Rgb{1.0f, 0.2f, 0.2f} : Rgb{1.0f, 1.0f, 1.0f}, l);
      }
      return Mix(Rgb{0.55f, 0.75f, 1.0f}, Rgb{0.85f, 0.92f, 1.0f}, v / floorY);
    }
    case 4: {  // night over mountains, the moon crossing
      float m1 = 0.55f + 0.12f * std::sin(u * 7 + 1) + 0.05f * std::sin(u * 23);
      float m2 = 0.72f + 0.08f * std::sin(u * 11 + 3) + 0.03f * std::sin(u * 41);
      if (v > m2) return Rgb{0.03f, 0.04f, 0.08f};
      if (v > m1) return Mix(Rgb{0.12f, 0.14f, 0.28f}, Rgb{0.06f, 0.07f, 0.15f}, (v - m1) / (m2 - m1));
      float mx = 0.2f + 0.6f * t, my = 0.25f - 0.08f * std::sin(t * Pi);
      float d = std::hypot((u - mx) * 0.85f, v - my);
      if (d < 0.08f) return std::hypot((u - mx - 0.03f) * 0.85f, v - my + 0.02f) < 0.07f ? Rgb{0.1f, 0.1f, 0.2f}
                                                                                           : Rgb{1.0f, 0.97f, 0.8f};
      uint32_t h = Hash(uint32_t(u * 51) * 977u + uint32_t(v * 56) * 131u);
      float star = (h % 97 == 0) ? 0.6f + 0.4f * std::sin(f * 1.7f + h) : 0.0f;
      Rgb sky = Mix(Rgb{0.02f, 0.02f, 0.10f}, Rgb{0.10f, 0.10f, 0.30f}, v / m1);
      return Mix(sky, Rgb{1, 1, 1}, star);
    }
    case 5: {  // a tunnel of rings rushing towards the viewer
      float x = u - 0.5f, y = (v - 0.5f) * 1.1f;
      float r = std::hypot(x, y) + 1e-3f, a = std::atan2(y, x);
      float z = 0.1f / r + t * 2;
      bool ring = Fract(z) < 0.5f, stripe = Fract(a * 8 / (2 * Pi) + z * 0.25f) < 0.5f;
      Rgb col = ring != stripe ? Rgb{0.9f, 0.3f, 0.8f} : Rgb{0.2f, 0.1f, 0.5f};
      return Scale(col, std::clamp(r * 3.0f, 0.0f, 1.0f));
    }
    case 6: {  // a gear turning on a red field
      float x = u - 0.5f, y = (v - 0.5f) * 1.1f;
      float r = std::hypot(x, y) / 0.4f, a = std::atan2(y, x) + t * 2 * Pi / 12;
      bool tooth = Fract(a * 12 / (2 * Pi)) < 0.5f;
      bool solid = (r < 0.78f || (r < 0.95f && tooth)) && r > 0.22f;
      bool spokeHole = r > 0.35f && r < 0.65f && Fract(a * 5 / (2 * Pi)) > 0.3f;
      if (solid && !spokeHole) return Mix(Rgb{0.55f, 0.4f, 0.15f}, Rgb{1.0f, 0.85f, 0.45f}, Light(a) * (1 - 0.3f * r));
      return Mix(Rgb{0.45f, 0.05f, 0.05f}, Rgb{0.15f, 0.0f, 0.02f}, r * 0.7f);
    }
    default: {  // a spiral flower opening
      float x = u - 0.5f, y = (v - 0.5f) * 1.1f;
      float r = std::hypot(x, y), a = std::atan2(y, x);
      float arms = std::sin(a * 5 + std::log(r + 1e-3f) * 6 - t * 2 * Pi);
      float bloom = 0.15f + 0.25f * t;
      Rgb bg = Mix(Rgb{0.25f, 0.05f, 0.3f}, Rgb{0.05f, 0.0f, 0.1f}, r * 2);
      if (r < bloom) return Mix(Rgb{1.0f, 0.5f, 0.8f}, Rgb{1.0f, 0.95f, 0.6f}, (arms + 1) / 2 * (1 - r / bloom));
      return Mix(bg, Rgb{0.8f, 0.3f, 0.9f}, std::max(0.0f, arms) * 0.5f);
    }
  }
}

}  // namespace

Canvas RibbonPicture(int index) {
  Canvas c(RibbonWidth, RibbonHeight);
  constexpr int frameRows = 64, gapRows = 8, contentLeft = 7, contentRight = 58;
  // Film base on the edges: its red is what the show turns into darkness and opacity.
  const Rgb base{0.24f, 0.16f, 0.10f};
  for (int y = 0; y < RibbonHeight; ++y)
    for (int x = 0; x < RibbonWidth; ++x) c.At(x, y) = base;
  // Sprocket holes, 16 rows apart so that the pitch runs on across the joins: red 1 is fully clear.
  for (int hole = 0; hole < RibbonHeight / 16; ++hole) {
    const float cy = hole * 16 + 8.0f;
    for (float cx : {3.5f, 61.5f})
      PaintCoverage(
          c, int(cx) - 3, int(cy) - 6, int(cx) + 4, int(cy) + 6,
          [&](float x, float y) {
            float dx = std::max(std::fabs(x - cx) - 0.5f, 0.0f), dy = std::max(std::fabs(y - cy) - 2.5f, 0.0f);
            return std::hypot(dx, dy) < 1.5f;
          },
          [](float, float) { return Rgb{1.0f, 1.0f, 1.0f}; });
  }
  // Eight frames of one little film, separated by black frame lines.
  for (int f = 0; f < 8; ++f) {
    const int top = f * frameRows;
    for (int y = top; y < top + frameRows; ++y)
      for (int x = contentLeft; x < contentRight; ++x) {
        if (y >= top + frameRows - gapRows) {
          c.At(x, y) = Rgb{0, 0, 0};
          continue;
        }
        Rgb sum{0, 0, 0};
        for (int s = 0; s < 9; ++s) {
          float u = (x - contentLeft + (s % 3 + 0.5f) / 3) / (contentRight - contentLeft);
          float v = (y - top + (s / 3 + 0.5f) / 3) / (frameRows - gapRows);
          Rgb p = Scene(index, f, u, v);
          sum = {sum.r + p.r / 9, sum.g + p.g / 9, sum.b + p.b / 9};
        }
        // Soft vignette, as projected film has.
        float u = (x - contentLeft + 0.5f) / (contentRight - contentLeft) - 0.5f;
        float v = (y - top + 0.5f) / (frameRows - gapRows) - 0.5f;
        c.At(x, y) = Scale(sum, 1.0f - 0.5f * (u * u + v * v));
      }
  }
  return c;
}

Bytes IconFile(const Canvas& p) {
  const int w = p.width, h = p.height;
  const int maskStride = ((w + 31) / 32) * 4;
  const uint32_t imageBytes = 40 + uint32_t(w * h * 3 + maskStride * h);
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);  // an icon
  Put16(b, 1);  // one image
  Put8(b, uint32_t(w));
  Put8(b, uint32_t(h));
  Put8(b, 0);  // no palette
  Put8(b, 0);
  Put16(b, 1);   // planes
  Put16(b, 24);  // bits per pixel
  Put32(b, imageBytes);
  Put32(b, 22);
  // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
  Put32(b, 40);
  Put32(b, uint32_t(w));
  Put32(b, uint32_t(h * 2));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);
  Put32(b, uint32_t(w * h * 3 + maskStride * h));
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = h - 1; y >= 0; --y) {  // bottom row first, blue green red
    for (int x = 0; x < w; ++x) {
      Put8(b, ToByte(p.At(x, y).b));
      Put8(b, ToByte(p.At(x, y).g));
      Put8(b, ToByte(p.At(x, y).r));
    }
    for (int pad = (w * 3) % 4; pad && pad < 4; ++pad) Put8(b, 0);
  }
  for (int y = h - 1; y >= 0; --y) {  // mask: 1 = transparent, where the picture is black
    Bytes row(size_t(maskStride), 0);
    for (int x = 0; x < w; ++x) {
      const Rgb& q = p.At(x, y);
      if (ToByte(q.r) == 0 && ToByte(q.g) == 0 && ToByte(q.b) == 0) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}
