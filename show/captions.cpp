// The captions: 33 flat images that fade in, rest at half strength and fade out at fixed places.
#include "show/captions.h"

#include "platform/gl.h"
#include "show/tile_wall.h"

Texture CaptionTextures[CaptionCount];

constexpr int32_t SoftCaption = 31;

void CaptionsBuild() {
  // Clamped, so that linear filtering at a caption's edge never pulls in the opposite edge.
  TextureWrapMode = GL_CLAMP;
  Texture* soft = &CaptionTextures[SoftCaption];
  TextureCreate(soft, 256, 64, TextureFlagPalette, CaptionImages[SoftCaption], 0, 0, 255);
  TextureKeyBlack(soft);
  TextureBlurPasses(soft, &ScratchTexture, 3, TextureFlagBlurAlpha | FlagFreeSource);
  TextureUpload(soft);
  for (int32_t k = 0; k < CaptionCount; ++k) {
    if (k == SoftCaption) continue;
    TextureCreate(&CaptionTextures[k], 512, 64, TextureFlagPalette | TextureFlagUpload,
                  CaptionImages[k], 0, 0, 255);
  }
  TextureWrapMode = GL_REPEAT;
}

float CaptionFadeAlpha(int32_t t, int32_t holdEnd) {
  if (t < 1250) return float(t) / 2500.0f;
  if (t < holdEnd) return 0.5f;
  // Negative once faded out; OpenGL clamps the colour to 0.
  return 0.5f - float(t - holdEnd) / 2500.0f;
}

void CaptionDraw(int32_t t, int32_t caption) {
  const CaptionPlace& place = CaptionPlacement[caption];
  glColor4f(1, 1, 1, CaptionFadeAlpha(t, place.holdEnd));
  glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
  glEnable(GL_BLEND);
  const Texture& texture = CaptionTextures[caption];
  // 4/3 wider than the image's own proportions; the soft caption at 5/3 of the others' scale.
  const float widthDivisor = caption == SoftCaption ? 691.2f : 1152.0f;
  const float heightDivisor = caption == SoftCaption ? 921.6f : 1536.0f;
  DrawTexturedQuad(texture, place.x, place.y, 0, float(texture.width) / widthDivisor,
                   float(texture.height) / heightDivisor);
  glDisable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
