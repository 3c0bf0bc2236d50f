// The light bars: two dark grey letterbox bars that open, rest near the edges and close again.
#pragma once
#include <cstdint>

#include "texture/texture.h"

// 1 x 512, opaque white with a soft alpha ramp over its first 64 rows.
extern Texture LightBarTexture;

// Precalculation step: builds and uploads LightBarTexture.
void LightBarTextureBuild();

// The bars' grey level at barTime (show time - 12750 ms), between 0 and 0.15.
float LightBarLevel(int32_t barTime);

// Sets the current colour to the grey of LightBarLevel, opaque.
void LightBarColour(int32_t barTime);

// Draw callbacks; t is the local time in ms.
void LightBarsOpen(int32_t t);   // from 12750 ms: slide apart from the middle
void LightBarsHold(int32_t t);   // from 19125 ms: rest at +-0.8
void LightBarsClose(int32_t t);  // from 149000 ms: a second pair slides in
