// Small stand-in media for the 2D scene tests: a disc emblem and plain caption bars.
#pragma once
#include <cstdint>

// GearImage: a white disc of radius 40 around (64, 64) and a red 8 x 8 square at (8..15, 8..15),
// all else pure black.
bool GearFixtureLit(int x, int y);

// Caption k uses palette entry 1, colour CaptionFixtureColour(k), inside the rectangle of
// columns [w/4, 3w/4) and rows [16, 48); every other pixel is palette entry 0, black.
void CaptionFixtureColour(int k, uint8_t rgb[3]);

// Fills the caption images; call before CaptionsBuild.
void MediaFixtureFill();
