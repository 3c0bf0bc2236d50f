// The caption images: anti-aliased text from a font, light on black, as palettized sources.
#pragma once
#include <string>
#include <vector>

#include "tools/mediagen/bytes.h"

constexpr int CaptionImageCount = 33;
constexpr int TitleCaption = 31;

// Palettized source (768-byte palette, then one index per pixel, bottom row first) of caption `index`;
// false when the font cannot be loaded.
bool CaptionSource(int index, const std::string& fontDir, Bytes& out);

// Width and height of caption `index`: 256 x 64 for the title, 512 x 64 for the others.
int CaptionWidth(int index);
constexpr int CaptionHeight = 64;

// Coverage (0..255, top row first) of a short label in plain type, for the contact sheet.
bool LabelCoverage(const std::string& fontDir, const char* text, int pixelSize, int width, int height,
                   std::vector<uint8_t>& cover);
