// The texture kit against a real OpenGL context: upload state, and where a textured quad lands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gl.h"
#include "tests/glcontext/gl_context.h"
#include "tests/texture/counting_heap.h"
#include "texture/texture.h"

namespace {

constexpr int kSize = 64;

class TextureGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingHeapReset();
    ASSERT_TRUE(TestGlContextCreate(kSize, kSize));
    // One unit of model-view space is one pixel; (0, 0) is the bottom-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    TextureWrapMode = GL_REPEAT;
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    TestGlContextDestroy();
    TextureWrapMode = GL_REPEAT;
    CountingHeapReset();
  }
};

// The pixel at (x, y) counted from the bottom-left, as OpenGL counts.
struct Rgb {
  int r, g, b;
};
Rgb At(int x, int y) {
  uint8_t rgb[3];
  TestGlReadPixel(x, kSize - 1 - y, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}
bool Near(Rgb got, Rgb want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

GLint TexParameter(GLenum name) {
  GLint value = -1;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

// 2 x 2: row 0 red, green; row 1 blue, white.
const uint8_t kQuadrants[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

TEST_F(TextureGlTest, UploadMakesABoundLinearModulatedTextureOfThePixels) {
  Texture t{};
  TextureCreate(&t, 2, 2, TextureFlagRgb | TextureFlagUpload, kQuadrants, 0, 0, 128);
  ASSERT_NE(t.glName, 0u);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), t.glName);
  EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
  GLint envMode = 0;
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
  EXPECT_EQ(envMode, GL_MODULATE);
  GLint width = 0, height = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(format, GL_RGBA8);
  std::vector<uint8_t> texels(16);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels, std::vector<uint8_t>(t.pixels, t.pixels + 16));
  // The buffer stays with the record.
  EXPECT_NE(t.pixels, nullptr);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);

  // Every upload makes a new object.
  const GLuint first = t.glName;
  TextureUpload(&t);
  EXPECT_NE(t.glName, first);
  TextureFreePixels(&t);
}

TEST_F(TextureGlTest, WrapModeIsTakenAtUploadTime) {
  TextureWrapMode = GL_CLAMP;
  Texture clamped{};
  TextureCreate(&clamped, 2, 2, TextureFlagRgb | TextureFlagUpload, kQuadrants, 0, 0, 255);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_CLAMP);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_CLAMP);

  Texture later{};
  TextureCreate(&later, 2, 2, TextureFlagRgb, kQuadrants, 0, 0, 255);
  TextureWrapMode = GL_REPEAT;
  TextureUpload(&later);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);

  // The first texture keeps its own mode.
  glBindTexture(GL_TEXTURE_2D, clamped.glName);
  EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_CLAMP);
  TextureFreePixels(&clamped);
  TextureFreePixels(&later);
}

TEST_F(TextureGlTest, QuadCoversExactlyTheRectangleItsCornersName) {
  Texture white{};
  const uint8_t texel[] = {255, 255, 255};
  TextureCreate(&white, 1, 1, TextureFlagRgb | TextureFlagUpload, texel, 0, 0, 255);
  glColor4f(1, 1, 1, 1);
  // Centre (20, 30), half extents 12 and 6: x from 8 to 32, y from 24 to 36.
  DrawTexturedQuad(white, 20, 30, 0, 12, 6);
  for (int y = 20; y < 40; ++y)
    for (int x = 4; x < 36; ++x) {
      const bool inside = x >= 8 && x < 32 && y >= 24 && y < 36;
      const Rgb want = inside ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
      ASSERT_TRUE(Near(At(x, y), want, 0)) << "pixel " << x << "," << y;
    }
  TextureFreePixels(&white);
}

TEST_F(TextureGlTest, QuadPutsRowZeroAlongTheLowEdgeAndNegativeHeightMirrors) {
  Texture t{};
  TextureCreate(&t, 2, 2, TextureFlagRgb | TextureFlagUpload, kQuadrants, 0, 0, 255);
  glColor4f(1, 1, 1, 1);
  // Left quad: 0..32 x 0..32; right quad, mirrored: 32..64 x 0..32.
  DrawTexturedQuad(t, 16, 16, 0, 16, 16);
  DrawTexturedQuad(t, 48, 16, 0, 16, -16);
  // Pixel centres a quarter of the way in sample one texel almost alone.
  struct Case {
    int x, y;
    Rgb want;
  } cases[] = {
      {8, 8, {255, 0, 0}},       {23, 8, {0, 255, 0}},      {8, 23, {0, 0, 255}},
      {23, 23, {255, 255, 255}}, {40, 23, {255, 0, 0}},     {55, 23, {0, 255, 0}},
      {40, 8, {0, 0, 255}},      {55, 8, {255, 255, 255}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(Near(At(c.x, c.y), c.want, 24))
        << "pixel " << c.x << "," << c.y << " is " << At(c.x, c.y).r << " " << At(c.x, c.y).g
        << " " << At(c.x, c.y).b;
  TextureFreePixels(&t);
}

TEST_F(TextureGlTest, QuadCornersAtTheirPlacesAndWindingCounterClockwise) {
  Texture white{};
  const uint8_t texel[] = {255, 255, 255};
  TextureCreate(&white, 1, 1, TextureFlagRgb | TextureFlagUpload, texel, 0, 0, 255);
  glColor4f(1, 1, 1, 1);
  // 16 pixels to the unit: centre (1, 2), half extents 0.5 and 0.25 put the corners at
  // (0.5, 1.75) and (1.5, 2.25), that is pixels 8 to 24 across and 28 to 36 up.
  glScalef(16, 16, 1);
  // Back faces culled: the quad shows only if it winds counter-clockwise.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  DrawTexturedQuad(white, 1, 2, 0, 0.5f, 0.25f);
  // A negative half height mirrors the quad, so it winds clockwise and is culled.
  DrawTexturedQuad(white, 3, 1, 0, 0.5f, -0.25f);
  glDisable(GL_CULL_FACE);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 28 && y < 36;
      ASSERT_TRUE(Near(At(x, y), inside ? Rgb{255, 255, 255} : Rgb{0, 0, 0}, 0))
          << "pixel " << x << "," << y;
    }
  TextureFreePixels(&white);
}

TEST_F(TextureGlTest, QuadLeavesTexturingOffAndColourAndBlendAsFound) {
  Texture t{};
  TextureCreate(&t, 1, 1, TextureFlagAlloc | TextureFlagUpload);
  Texture other{};
  TextureCreate(&other, 1, 1, TextureFlagAlloc | TextureFlagUpload);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
  glColor4f(0.25f, 0.5f, 0.75f, 0.5f);
  DrawTexturedQuad(t, 0, 0, 0, 1, 1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint src = 0, dst = 0, bound = 0;
  glGetIntegerv(GL_BLEND_SRC, &src);
  glGetIntegerv(GL_BLEND_DST, &dst);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_DST_ALPHA);
  EXPECT_EQ(GLuint(bound), t.glName);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.25f);
  EXPECT_FLOAT_EQ(colour[1], 0.5f);
  EXPECT_FLOAT_EQ(colour[2], 0.75f);
  EXPECT_FLOAT_EQ(colour[3], 0.5f);
  glDisable(GL_BLEND);
  TextureFreePixels(&t);
  TextureFreePixels(&other);
}

TEST_F(TextureGlTest, UploadedTextureStillDrawsAfterItsPixelsAreFreed) {
  Texture t{};
  const uint8_t texel[] = {40, 160, 220};
  TextureCreate(&t, 1, 1, TextureFlagRgb | TextureFlagUpload, texel, 0, 0, 255);
  TextureFreePixels(&t);
  ASSERT_EQ(t.pixels, nullptr);
  // Modulated by the current colour: half of each channel.
  glColor4f(0.5f, 0.5f, 0.5f, 1);
  DrawTexturedQuad(t, 32, 32, 0, 8, 8);
  EXPECT_TRUE(Near(At(32, 32), {20, 80, 110}, 1));
  EXPECT_TRUE(Near(At(10, 10), {0, 0, 0}, 0));
}

}  // namespace
