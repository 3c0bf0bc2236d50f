// The textured quad: one uploaded texture on an axis-aligned rectangle.
#include "platform/gl.h"
#include "texture/texture.h"

void DrawTexturedQuad(const Texture& texture, float x, float y, float z, float halfWidth,
                      float halfHeight) {
  // Corners formed and stored in single precision (x87 would otherwise keep extra bits).
  const float left = x - halfWidth;
  const float right = x + halfWidth;
  const float bottom = y - halfHeight;
  const float top = y + halfHeight;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture.glName);
  glBegin(GL_QUADS);
  // t stops short of 0 and 1 so that linear filtering never reaches the wrapped opposite row.
  glTexCoord2f(0.0f, 0.001f);
  glVertex3f(left, bottom, z);
  glTexCoord2f(1.0f, 0.001f);
  glVertex3f(right, bottom, z);
  glTexCoord2f(1.0f, 0.999f);
  glVertex3f(right, top, z);
  glTexCoord2f(0.0f, 0.999f);
  glVertex3f(left, top, z);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}
