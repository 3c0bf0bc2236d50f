// The light bars: two dark grey letterbox bars that open, rest near the edges and close again.
#include "show/light_bars.h"

#include "platform/gl.h"
#include "shell/numeric.h"

Texture LightBarTexture;

void LightBarTextureBuild() {
  TextureCreate(&LightBarTexture, 1, 512, TextureFlagAlloc);
  uint8_t* p = LightBarTexture.pixels;
  for (uint32_t i = 0; i < 512; ++i, p += 4) {
    p[0] = p[1] = p[2] = 255;
    // A quarter sine over the first 64 rows: the soft edge that faces the middle of the screen.
    p[3] = i < 64 ? FloatToChannel(255.0f * SineTable[(4 * i) & 1023]) : 255;
  }
  TextureUpload(&LightBarTexture);
}

static float Sine(int32_t index) { return SineTable[index & 1023]; }

float LightBarLevel(int32_t barTime) {
  const int32_t q = barTime / 10248;
  const int32_t p = barTime % 10248;
  // Fifteen cycles, then black; before the first cycle, black too.
  if (barTime < 0 || uint32_t(q) > 14) return 0.0f;
  const int32_t e = p % 1281;
  // Products rounded to float before truncation, the same on x87 and SSE.
  const float ramp = 0.199844f * float(e);
  float b = 0.05f * Sine(FloatToInt(ramp));
  if (e > 641) b += 0.075f;
  if (p > 8969) {
    const float flicker = 12.79f * float(barTime);
    b += 0.025f * Sine(FloatToInt(flicker));
  }
  return b;
}

void LightBarColour(int32_t barTime) {
  const float b = LightBarLevel(barTime);
  glColor4f(b, b, b, 1);
}

// The upper bar's ramp lies along its lower edge; the lower bar's negative height turns its
// ramp to its upper edge, so both soft edges face the middle.
static void DrawBarPair(float upperY, float lowerY) {
  DrawTexturedQuad(LightBarTexture, 0, upperY, 0, 0.801f, 0.331f);
  DrawTexturedQuad(LightBarTexture, 0, lowerY, 0, 0.801f, -0.331f);
}

void LightBarsOpen(int32_t t) {
  LightBarColour(t);
  glEnable(GL_BLEND);
  const float travel = float(t) / 12750.0f;
  DrawBarPair(travel + 0.3f, -0.3f - travel);
  glDisable(GL_BLEND);
}

void LightBarsHold(int32_t t) {
  LightBarColour(t + 6375);
  glEnable(GL_BLEND);
  DrawBarPair(0.8f, -0.8f);
  glDisable(GL_BLEND);
}

void LightBarsClose(int32_t t) {
  LightBarColour(t + 136250);
  glEnable(GL_BLEND);
  if (t < 6575) {
    const float travel = float(t) / 12750.0f;
    DrawBarPair(0.8f - travel, travel - 0.8f);
  } else {
    DrawBarPair(0.27f, -0.27f);
  }
  glDisable(GL_BLEND);
}
