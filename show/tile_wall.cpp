// The tile wall: a 16 x 12 grid of pulsing emblem tiles that fills, splits open and empties.
#include "show/tile_wall.h"

#include "assets/assets.h"
#include "platform/gl.h"
#include "shell/numeric.h"

int32_t TileCounter = 0;
Texture GearTexture;
Texture ScratchTexture;

void TileCounterUp() { TileCounter += 1; }
void TileCounterDown() { TileCounter -= 1; }

void TextureKeyBlack(Texture* texture) {
  uint8_t* p = texture->pixels;
  for (uint32_t i = 0; i < texture->pixelCount; ++i, p += 4)
    p[3] = (p[0] | p[1] | p[2]) ? 255 : 0;
}

void GearTextureBuild() {
  TextureCreate(&GearTexture, 128, 128, TextureFlagRgb, GearImage, 0, 0, 255);
  TextureKeyBlack(&GearTexture);
  // Blurring alpha too lets the keyed edges fade out instead of ending hard.
  TextureBlurPasses(&GearTexture, &ScratchTexture, 1, TextureFlagBlurAlpha | FlagFreeSource);
  TextureUpload(&GearTexture);
}

float TileWallSplit(int32_t t) {
  if (t > 155375) return 0.0f;
  if (t > 149000) return 0.5f - float(t - 149000) / 12750.0f;
  if (t > 19125) return 0.5f;
  if (t > 12750) return float(t - 12750) / 12750.0f;
  return 0.0f;
}

static float Sine(int32_t index) { return SineTable[index & 1023]; }

float TileHalfSize(int32_t t, int32_t row, int32_t column) {
  // One float rounding per step, so that x87 and SSE builds agree to the bit.
  float sum = Sine(t >> 4) + Sine((t >> 4) + 256 * row);
  sum = sum + Sine((t >> 1) + 512 * row);
  sum = sum + Sine((t >> 2) + 128 * column);
  const float scaled = 0.01f * sum;
  return scaled + 0.04f;
}

void TileWallDraw(int32_t t) {
  const float s = TileWallSplit(t);
  // With no destination alpha bits this adds each texel weighted by its alpha.
  glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
  glEnable(GL_BLEND);
  glColor4f(1, 1, 1, 1);
  for (int32_t r = 0; r < 12; ++r) {
    for (int32_t c = 0; c < 16; ++c) {
      if (uint32_t(TileOrder[16 * r + c]) >= uint32_t(TileCounter)) continue;
      const float h = TileHalfSize(t, r, c);
      glPushMatrix();
      glTranslatef(0, r < 6 ? -s : s, 0);
      DrawTexturedQuad(GearTexture, 0.105f * (float(c) - 7.5f), 0.105f * (float(r) - 5.5f), 0, h, h);
      glPopMatrix();
    }
  }
  glDisable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
