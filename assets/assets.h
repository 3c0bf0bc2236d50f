// The media and tables built into every program, in their raw formats.
#pragma once
#include <cstdint>

// The music module, an Extended Module (XM) file.
extern const uint8_t EmbeddedModule[];
extern const uint32_t EmbeddedModuleSize;

// RGB source, 128 x 128: the gears' and tiles' emblem on pure black.
extern const uint8_t GearImage[128 * 128 * 3];

// Palettized sources (768-byte palette, then one index per pixel), by caption index:
// caption 31 is 256 x 64, all others 512 x 64.
constexpr int CaptionCount = 33;
extern const uint8_t* const CaptionImages[CaptionCount];

// Where each caption is drawn and when it starts to fade.
struct CaptionPlace {
  float x;
  float y;
  int32_t holdEnd;  // ms
};
extern const CaptionPlace CaptionPlacement[CaptionCount];

// The order in which the tiles of the wall appear: 12 rows of 16.
extern const int32_t TileOrder[192];

// RGB sources, 64 x 512 each, eight one after the other: the film strip's pictures.
extern const uint8_t RibbonImages[8 * 64 * 512 * 3];
