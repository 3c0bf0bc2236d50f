// The headless test context: its framebuffer format, the destination-alpha blend the show
// relies on, image orientation of the read-back and the PNG round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/offline/png_write.h"
#include "tests/glcontext/gl_context.h"

namespace {

class GlContextTest : public ::testing::Test {
 protected:
  void TearDown() override { TestGlContextDestroy(); }
};

void FillRect(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// Pixel-exact 2D projection: (0,0) is the top-left corner, y grows downwards.
void PixelProjection(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TEST_F(GlContextTest, FramebufferIsRgb888WithoutAlphaAndDeepDepth) {
  struct Size { int width, height; };
  for (Size size : {Size{640, 480}, Size{1024, 768}, Size{33, 17}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(TestGlContextCreate(size.width, size.height));
    GLint bits[5] = {};
    glGetIntegerv(GL_RED_BITS, &bits[0]);
    glGetIntegerv(GL_GREEN_BITS, &bits[1]);
    glGetIntegerv(GL_BLUE_BITS, &bits[2]);
    glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
    glGetIntegerv(GL_DEPTH_BITS, &bits[4]);
    EXPECT_EQ(bits[0], 8);
    EXPECT_EQ(bits[1], 8);
    EXPECT_EQ(bits[2], 8);
    EXPECT_EQ(bits[3], 0);
    EXPECT_GE(bits[4], 24);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], size.width);
    EXPECT_EQ(viewport[3], size.height);

    // The whole framebuffer is there: a clear reaches the far corner of an odd-sized buffer.
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t corner[3];
    TestGlReadPixel(size.width - 1, size.height - 1, corner);
    EXPECT_EQ(corner[0], 0);
    EXPECT_EQ(corner[1], 255);
    EXPECT_EQ(corner[2], 0);
  }
}

// The show blends with (GL_SRC_ALPHA, GL_DST_ALPHA): without alpha bits the destination alpha
// reads as 1, so the source colour weighted by its alpha is added to what is there. A buffer
// with alpha bits cleared to alpha 0 would drop the destination instead.
TEST_F(GlContextTest, DestinationAlphaBlendAddsWeightedSource) {
  ASSERT_TRUE(TestGlContextCreate(64, 64));
  PixelProjection(64, 64);
  struct Case {
    float dst[3];
    float src[4];
    int expected[3];
  };
  const Case cases[] = {
      {{0.2f, 0.4f, 0.6f}, {0.5f, 0.25f, 1.0f, 0.5f}, {115, 134, 255}},
      {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.25f}, {64, 64, 64}},
      {{1.0f, 0.0f, 0.5f}, {1.0f, 1.0f, 1.0f, 0.0f}, {255, 0, 128}},
      {{0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.0f}, {255, 128, 128}},
  };
  for (const Case& c : cases) {
    // A clear alpha of 0 must not matter: there is no alpha to store it in.
    glClearColor(c.dst[0], c.dst[1], c.dst[2], 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
    glColor4f(c.src[0], c.src[1], c.src[2], c.src[3]);
    FillRect(0, 0, 64, 64);
    glDisable(GL_BLEND);
    uint8_t pixel[3];
    TestGlReadPixel(32, 32, pixel);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], c.expected[i], 1) << "channel " << i;
  }
}

// Read-back comes out as an image, top row first, and survives a PNG round trip unchanged.
TEST_F(GlContextTest, ReadBackIsTopDownAndPngRoundTrips) {
  const int width = 37, height = 23;  // rows of 111 bytes: not a multiple of 4
  ASSERT_TRUE(TestGlContextCreate(width, height));
  PixelProjection(width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 0, 0);
  FillRect(0, 0, 5, 3);  // top-left
  glColor3f(0, 0, 1);
  FillRect(width - 4, height - 2, width, height);  // bottom-right
  for (int x = 0; x < width; ++x) {  // a ramp in the middle row shows every column distinct
    glColor3ub(uint8_t(x * 7), uint8_t(255 - x * 5), uint8_t(x));
    FillRect(float(x), 10, float(x + 1), 11);
  }
  std::vector<uint8_t> rgb(width * height * 3);
  TestGlReadRgb(rgb.data());
  auto at = [&](int x, int y) { return &rgb[(size_t(y) * width + x) * 3]; };
  EXPECT_EQ(at(0, 0)[0], 255);
  EXPECT_EQ(at(4, 2)[0], 255);
  EXPECT_EQ(at(5, 3)[0], 0);
  EXPECT_EQ(at(width - 1, height - 1)[2], 255);
  EXPECT_EQ(at(width - 1, 0)[2], 0);
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(at(x, 10)[0], uint8_t(x * 7));
    EXPECT_EQ(at(x, 10)[1], uint8_t(255 - x * 5));
  }
  uint8_t pixel[3];
  TestGlReadPixel(2, 1, pixel);
  EXPECT_EQ(pixel[0], 255);

  const std::string path = ::testing::TempDir() + "glcontext_roundtrip.png";
  ASSERT_TRUE(TestGlWritePng(path.c_str()));
  int32_t readWidth = 0, readHeight = 0;
  std::unique_ptr<uint8_t[]> back(PngReadRgb(path.c_str(), &readWidth, &readHeight));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(readWidth, width);
  EXPECT_EQ(readHeight, height);
  EXPECT_EQ(std::vector<uint8_t>(back.get(), back.get() + rgb.size()), rgb);
  std::remove(path.c_str());
}

TEST(PngFiles, RefusesWhatItCannotReadOrWrite) {
  int32_t w = 0, h = 0;
  EXPECT_EQ(PngReadRgb("/nonexistent/frame.png", &w, &h), nullptr);
  const std::string path = ::testing::TempDir() + "not_a_png.png";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("GIF89a not a png at all", file);
  std::fclose(file);
  EXPECT_EQ(PngReadRgb(path.c_str(), &w, &h), nullptr);
  std::remove(path.c_str());
  const uint8_t pixel[3] = {1, 2, 3};
  EXPECT_FALSE(PngWriteRgb("/nonexistent/dir/frame.png", 1, 1, pixel));
  EXPECT_FALSE(PngWriteRgb(path.c_str(), 0, 1, pixel));
}

TEST(GlContextFailure, RefusesEmptyFramebuffer) {
  EXPECT_FALSE(TestGlContextCreate(0, 480));
  EXPECT_FALSE(TestGlContextCreate(640, -1));
}

}  // namespace
