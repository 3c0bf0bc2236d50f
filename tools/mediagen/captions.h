// The caption images: anti-aliased text from a font, light on black, as palettized sources.
#pragma once
#include <string>

#include "tools/mediagen/bytes.h"

constexpr int CaptionImageCount = 33;
constexpr int TitleCaption = 31;

// Palettized source (768-byte palette, then one index per pixel, bottom row first) of caption `index`;
// false when the font cannot be loaded.
bool CaptionSource(int index, const std::string& fontDir, Bytes& out);

// Width and height of caption `index`: 256 x 64 for the title, 512 x 64 for the others.
int CaptionWidth(int index);
constexpr int CaptionHeight = 64;
