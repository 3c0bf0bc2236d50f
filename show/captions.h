// The captions: 33 flat images that fade in, rest at half strength and fade out at fixed places.
#pragma once
#include <cstdint>

#include "assets/assets.h"
#include "texture/texture.h"

// By caption index; 31 is the small softened one, all others 512 x 64.
extern Texture CaptionTextures[CaptionCount];

// Precalculation step: every caption texture, clamped at its edges.
void CaptionsBuild();

// Draws caption `caption` at its place with the fade of local time t.
void CaptionDraw(int32_t t, int32_t caption);

// The fade: up from 0 to 0.5 over 1250 ms, 0.5 until holdEnd, then down (negative later).
float CaptionFadeAlpha(int32_t t, int32_t holdEnd);
