// Text layout for the captions: fitted to the space each caption has on screen, squeezed to 3/4 width
// because the show stretches every caption 4/3 wider than its pixels.
#include "tools/mediagen/captions.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Caption {
  const char* text;
  const char* font;
  float x;         // centre on screen, as placed by the show
  bool grid;       // one of the three-by-three grid: a column is 0.4 wide
  uint8_t tint[3]; // colour of full coverage
};

const char* const Sans = "DejaVuSans.ttf";
const char* const SansBold = "DejaVuSans-Bold.ttf";
const char* const Serif = "DejaVuSerif-Italic.ttf";
const char* const Light = "DejaVuSans-ExtraLight.ttf";

// By caption index; the screen x is the show's placement, used to keep each line inside the view.
const Caption Captions[CaptionImageCount] = {
    {"wheels within wheels", Serif, -0.15f, false, {255, 236, 200}},
    {"turning in the grey", Serif, -0.35f, false, {255, 236, 200}},
    {"keeping time for us", Serif, -0.25f, false, {255, 236, 200}},
    {"every tooth a promise", Sans, -0.25f, false, {205, 228, 255}},
    {"every turn a beat", Sans, -0.1f, false, {205, 228, 255}},
    {"the chain lets go", Sans, -0.05f, false, {205, 228, 255}},
    {"and the film begins", Sans, -0.15f, false, {255, 214, 120}},
    {"a strip of light", Serif, 0.2f, false, {250, 250, 250}},
    {"frame after frame", Serif, 0.25f, false, {250, 250, 250}},
    {"climbing slowly", Serif, 0.3f, false, {250, 250, 250}},
    {"through the dark", Serif, 0.35f, false, {250, 250, 250}},
    {"twisting as it goes", Serif, 0.4f, false, {250, 250, 250}},
    {"never looking back", Serif, 0.45f, false, {250, 250, 250}},
    {"all of it made", Light, 0.5f, false, {205, 228, 255}},
    {"from numbers alone", Light, 0.45f, false, {205, 228, 255}},
    {"no camera", Light, 0.4f, false, {205, 228, 255}},
    {"no recording", Light, 0.35f, false, {205, 228, 255}},
    {"only code", Light, 0.3f, false, {205, 228, 255}},
    {"and patience", Light, 0.25f, false, {205, 228, 255}},
    {"sound", SansBold, -0.25f, true, {255, 214, 120}},
    {"light", SansBold, 0.15f, true, {255, 214, 120}},
    {"motion", SansBold, 0.55f, true, {255, 214, 120}},
    {"sine", SansBold, -0.25f, true, {255, 200, 215}},
    {"square", SansBold, 0.15f, true, {255, 200, 215}},
    {"noise", SansBold, 0.55f, true, {255, 200, 215}},
    {"pixel", SansBold, -0.25f, true, {205, 228, 255}},
    {"polygon", SansBold, 0.15f, true, {205, 228, 255}},
    {"texture", SansBold, 0.55f, true, {205, 228, 255}},
    {"louder now", Sans, 0.3f, false, {255, 236, 200}},
    {"brighter", Sans, 0.65f, false, {255, 236, 200}},
    {"one more time", Sans, 0.4f, false, {255, 236, 200}},
    {"quorvask", SansBold, -0.2f, false, {255, 214, 120}},
    {"thank you for watching", Serif, 0.2f, false, {250, 250, 250}},
};

// Screen units per caption pixel across: a 512-pixel caption is drawn 8/9 wide (the title 20/27 for 256).
float ScreenPerPixel(int index) { return index == TitleCaption ? (20.0f / 27) / 256 : (8.0f / 9) / 512; }

// Pixels of text the caption may hold across: inside the view (x within +-0.78), inside its grid column.
int MaxTextWidth(int index) {
  const Caption& c = Captions[index];
  float screen = 2 * std::min(0.78f - c.x, c.x + 0.78f);
  if (c.grid) screen = std::min(screen, 0.36f);
  const int limit = int(std::min(screen / ScreenPerPixel(index), CaptionWidth(index) * 0.94f));
  return limit;
}

struct Glyphs {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Glyphs() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// Lays out the text at a pixel size; returns its advance width and, with a target, draws it.
int Layout(FT_Face face, const char* text, int originX, int baseline, std::vector<uint8_t>* target, int width,
           int height, double squeezeX = 0.75) {
  int pen = originX * 64;
  FT_UInt previous = 0;
  for (const char* p = text; *p; ++p) {
    FT_UInt glyph = FT_Get_Char_Index(face, FT_ULong(uint8_t(*p)));
    if (previous && FT_HAS_KERNING(face)) {
      FT_Vector k;
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_UNFITTED, &k);
      pen += int(k.x);
    }
    FT_Vector delta{pen & 63, 0};
    FT_Matrix squeeze{FT_Fixed(squeezeX * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &squeeze, &delta);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_NO_HINTING)) continue;
    FT_GlyphSlot g = face->glyph;
    if (target) {
      for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          int x = (pen >> 6) + g->bitmap_left + int(col), y = baseline - g->bitmap_top + int(row);
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          uint8_t v = g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col];
          uint8_t& d = (*target)[size_t(y) * width + x];
          d = uint8_t(std::min(255, d + v));
        }
    }
    pen += int(g->advance.x);  // already squeezed by the transform
    previous = glyph;
  }
  return (pen - originX * 64 + 63) / 64;
}

}  // namespace

int CaptionWidth(int index) { return index == TitleCaption ? 256 : 512; }

bool CaptionSource(int index, const std::string& fontDir, Bytes& out) {
  const Caption& c = Captions[index];
  const int width = CaptionWidth(index), height = CaptionHeight;
  Glyphs g;
  const std::string path = fontDir + "/" + c.font;
  if (FT_Init_FreeType(&g.lib) || FT_New_Face(g.lib, path.c_str(), 0, &g.face)) {
    std::fprintf(stderr, "mediagen: cannot load the font %s\n", path.c_str());
    return false;
  }
  // The largest size whose line fits the caption's room; the title is set larger (it is blurred).
  const int maxWidth = MaxTextWidth(index);
  int size = index == TitleCaption ? 58 : 40;
  int textWidth = 0;
  for (;; --size) {
    FT_Set_Pixel_Sizes(g.face, 0, FT_UInt(size));
    textWidth = Layout(g.face, c.text, 0, 0, nullptr, width, height);
    if (textWidth <= maxWidth || size <= 12) break;
  }
  // Centre the line on the caption's middle: the baseline sits so that caps and descenders balance.
  const float ascent = float(g.face->size->metrics.ascender) / 64, descent = float(-g.face->size->metrics.descender) / 64;
  const int baseline = int(std::lround(height / 2.0 + (ascent * 0.72 - descent * 0.5) / 2));
  std::vector<uint8_t> cover(size_t(width) * height, 0);
  Layout(g.face, c.text, (width - textWidth) / 2, baseline, &cover, width, height);

  out.clear();
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) {
      // A slight gamma so that thin strokes stay bright once the show halves the caption's alpha.
      const double v = std::pow(i / 255.0, 0.8) * c.tint[k];
      out.push_back(uint8_t(std::lround(v)));
    }
  for (int y = height - 1; y >= 0; --y)  // the show's row 0 is the bottom
    for (int x = 0; x < width; ++x) out.push_back(cover[size_t(y) * width + x]);
  return true;
}

bool LabelCoverage(const std::string& fontDir, const char* text, int pixelSize, int width, int height,
                   std::vector<uint8_t>& cover) {
  Glyphs g;
  const std::string path = fontDir + "/" + Sans;
  if (FT_Init_FreeType(&g.lib) || FT_New_Face(g.lib, path.c_str(), 0, &g.face)) return false;
  FT_Set_Pixel_Sizes(g.face, 0, FT_UInt(pixelSize));
  cover.assign(size_t(width) * height, 0);
  Layout(g.face, text, 0, int(g.face->size->metrics.ascender / 64), &cover, width, height, 1.0);
  return true;
}
