// Checks shared by the scene tests: the OpenGL state every scene must hand back, and pixel counts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "tests/glcontext/gl_context.h"

// The state between scenes: blending, depth test, culling, lighting and texturing off, the
// default blend function, and the model-view matrix the scene started from.
inline void ExpectSceneStateRestored(const float (&modelView)[16]) {
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint src = 0, dst = 0, mode = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(mode, GL_MODELVIEW);
  float now[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, now);
  EXPECT_EQ(std::memcmp(now, modelView, sizeof now), 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Runs a draw callback the way the scheduler does, inside a push and pop of the model-view
// matrix, and checks the state it leaves.
template <typename Draw>
void DrawLikeTheScheduler(Draw draw) {
  float before[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, before);
  glPushMatrix();
  draw();
  glPopMatrix();
  ExpectSceneStateRestored(before);
}

// With QV_SHOW_PNG_DIR set, writes the frame there as <name>.png to look at.
inline void SaveFrameIfAsked(const std::string& name) {
  if (const char* dir = std::getenv("QV_SHOW_PNG_DIR")) {
    TestGlWritePng((std::string(dir) + "/" + name + ".png").c_str());
  }
}

// Pixels of the frame, top row first, that differ from `background` in any channel, counted in
// the column range [x0, x1) of a width x height frame.
inline int CountChanged(int width, int height, int x0, int x1, const uint8_t background[3]) {
  std::vector<uint8_t> rgb(width * height * 3);
  TestGlReadRgb(rgb.data());
  int changed = 0;
  for (int y = 0; y < height; y++)
    for (int x = x0; x < x1; x++)
      changed += std::memcmp(&rgb[3 * (y * width + x)], background, 3) != 0;
  return changed;
}
