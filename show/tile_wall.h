// The tile wall: a 16 x 12 grid of pulsing emblem tiles that fills, splits open and empties.
#pragma once
#include <cstdint>

#include "texture/texture.h"

// The wall shows the tiles whose group in TileOrder is below this count.
extern int32_t TileCounter;

// The emblem every tile shows and the gears wear: GearImage keyed black and blurred once.
extern Texture GearTexture;
// Second buffer of the blur chains of the gear and caption builds; empty between steps.
extern Texture ScratchTexture;

// Instant schedule entries: one more group of tiles, one fewer.
void TileCounterUp();
void TileCounterDown();

// Draw callback; t is the local time in ms, the show time itself.
void TileWallDraw(int32_t t);

// Builds GearTexture; the first part of the gear build.
void GearTextureBuild();

// Makes every pure black pixel fully transparent and every other pixel opaque.
void TextureKeyBlack(Texture* texture);

// How far the lower half of the wall has slid down and the upper half up at local time t.
float TileWallSplit(int32_t t);

// Half the side of the tile at row r, column c at local time t (between 0 and 0.08).
float TileHalfSize(int32_t t, int32_t row, int32_t column);
