// quorvask-mediagen: writes every embedded medium of the show, byte for byte the same on every run.
//   quorvask-mediagen ASSET_DIR ICON_FILE [--fonts DIR] [--contact-sheet PNG]
//   quorvask-mediagen --solo CHANNELS OUT.xm   (the module with only the listed channels, e.g. 0,1,5-10)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/offline/png_codec.h"
#include "tests/xmbuild/xm_writer.h"
#include "tools/mediagen/captions.h"
#include "tools/mediagen/music.h"
#include "tools/mediagen/pictures.h"

namespace {

// One RGB picture on the contact sheet, top row first.
struct Sheet {
  int width, height;
  Bytes rgb;
  Sheet(int w, int h) : width(w), height(h), rgb(size_t(w) * h * 3, 24) {}
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  }
};

// Draws an RGB source (bottom row first) at (x, y), `zoom` times enlarged.
void SheetRgb(Sheet& s, const Bytes& src, int w, int h, int x0, int y0, int zoom) {
  for (int y = 0; y < h * zoom; ++y)
    for (int x = 0; x < w * zoom; ++x) {
      const uint8_t* p = &src[(size_t(h - 1 - y / zoom) * w + x / zoom) * 3];
      s.Put(x0 + x, y0 + y, p[0], p[1], p[2]);
    }
}

void SheetPalette(Sheet& s, const Bytes& src, int w, int h, int x0, int y0) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &src[size_t(src[768 + size_t(h - 1 - y) * w + x]) * 3];
      s.Put(x0 + x, y0 + y, p[0], p[1], p[2]);
    }
}

// A small grey label at (x, y).
void SheetLabel(Sheet& s, const std::string& fonts, const std::string& text, int x0, int y0) {
  std::vector<uint8_t> cover;
  if (!LabelCoverage(fonts, text.c_str(), 14, 48, 20, cover)) return;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 48; ++x) {
      const int v = 24 + cover[size_t(y) * 48 + x] * (200 - 24) / 255;
      s.Put(x0 + x, y0 + y, uint8_t(v), uint8_t(v), uint8_t(v));
    }
}

// A film-strip picture as the show draws it: border pixels darkened (alpha 255 - red, colour red / 4)
// and blended over the show's grey.
void SheetRibbon(Sheet& s, const Bytes& src, int index, int x0, int y0, int zoom) {
  for (int y = 0; y < RibbonHeight * zoom; ++y)
    for (int x = 0; x < RibbonWidth * zoom; ++x) {
      const int sx = x / zoom, sy = RibbonHeight - 1 - y / zoom;
      const uint8_t* p = &src[(size_t(sy) * RibbonWidth + sx) * 3];
      int r = p[0], g = p[1], b = p[2], a = 255;
      if (sx <= 6 || sx >= 58 || (index == 0 && sy == 7)) a = 255 - r, r = g = b = p[0] >> 2;
      const int grey = 64;
      s.Put(x0 + x, y0 + y, uint8_t((r * a + grey * (255 - a)) / 255), uint8_t((g * a + grey * (255 - a)) / 255),
            uint8_t((b * a + grey * (255 - a)) / 255));
    }
}


// The module with every channel outside `list` emptied, for listening to parts on their own.
int WriteSolo(const char* list, const char* path) {
  bool keep[64] = {};
  for (const char* p = list; *p;) {
    char* end;
    long a = std::strtol(p, &end, 10), b = a;
    if (*end == '-') b = std::strtol(end + 1, &end, 10);
    for (long c = a; c <= b && c >= 0 && c < 64; ++c) keep[c] = true;
    p = *end ? end + 1 : end;
  }
  XmModule m = ComposeShowMusic();
  for (XmPattern& pattern : m.patterns)
    for (int r = 0; r < pattern.rowCount; ++r)
      for (int c = 0; c < m.channelCount; ++c)
        if (!keep[c]) {
          XmCell& cell = pattern.cells[size_t(r) * m.channelCount + c];
          // Global effects stay, so that the part keeps its level.
          if (cell.effect == 16 || cell.effect == 17) cell = XmCell{0, 0, 0, cell.effect, cell.parameter};
          else cell = XmCell{};
        }
  return WriteFile(path, XmWrite(m)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !std::strcmp(argv[1], "--solo")) return WriteSolo(argv[2], argv[3]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: quorvask-mediagen ASSET_DIR ICON_FILE [--fonts DIR] [--contact-sheet PNG]\n");
    return 2;
  }
  const std::string dir = argv[1], iconPath = argv[2];
  std::string fonts = "/usr/share/fonts/truetype/dejavu", sheetPath;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--fonts")) fonts = argv[i + 1];
    else if (!std::strcmp(argv[i], "--contact-sheet")) sheetPath = argv[i + 1];
  }

  bool ok = WriteFile(dir + "/module.xm", XmWrite(ComposeShowMusic()));

  const Bytes gear = CanvasToRgbSource(Emblem(128));
  ok = WriteFile(dir + "/gear.rgb", gear) && ok;

  // Captions in the order of the program image: the title (caption 31) first, then 0..30, then 32.
  Bytes captions, one;
  Bytes captionSources[CaptionImageCount];
  const int order[CaptionImageCount] = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32};
  for (int k : order) {
    if (!CaptionSource(k, fonts, one)) return 1;
    captionSources[k] = one;
    captions.insert(captions.end(), one.begin(), one.end());
  }
  ok = WriteFile(dir + "/captions.pal", captions) && ok;

  Bytes ribbons, ribbonSources[RibbonCount];
  for (int i = 0; i < RibbonCount; ++i) {
    ribbonSources[i] = CanvasToRgbSource(RibbonPicture(i));
    ribbons.insert(ribbons.end(), ribbonSources[i].begin(), ribbonSources[i].end());
  }
  ok = WriteFile(dir + "/ribbons.rgb", ribbons) && ok;

  const Canvas icon = Emblem(48);
  ok = WriteFile(iconPath, IconFile(icon)) && ok;

  if (!sheetPath.empty()) {
    // Emblem x2 and icon x4 on top, captions by index in two columns, the film strip's pictures
    // (ribbon 0 to 7, left to right) below; each caption has its index to its left.
    Sheet s(1136, 280 + 17 * 72 + 8 + 1040);
    SheetRgb(s, gear, 128, 128, 8, 8, 2);
    const Bytes iconRgb = CanvasToRgbSource(icon);
    SheetRgb(s, iconRgb, 48, 48, 280, 40, 4);
    SheetLabel(s, fonts, "31", 520, 30);
    SheetPalette(s, captionSources[TitleCaption], 256, 64, 560, 8);
    for (int k = 0, slot = 0; k < CaptionImageCount; ++k) {
      if (k == TitleCaption) continue;
      const int x = 48 + (slot % 2) * 560, y = 280 + (slot / 2) * 72;
      SheetLabel(s, fonts, std::to_string(k), x - 36, y + 22);
      SheetPalette(s, captionSources[k], 512, 64, x, y);
      ++slot;
    }
    for (int i = 0; i < RibbonCount; ++i) SheetRibbon(s, ribbonSources[i], i, 48 + i * 134, 280 + 17 * 72 + 8, 2);
    Bytes png;
    ok = PngEncodeRgb(s.width, s.height, s.rgb.data(), 9, &png) && WriteFile(sheetPath, png) && ok;
  }
  return ok ? 0 : 1;
}
