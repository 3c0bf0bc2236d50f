// The 2D scenes (tile wall, captions, light bars) drawn in a real OpenGL context: which tiles
// show, where the wall splits, the caption fades, the bars' edges and grey, and the state left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "platform/gl.h"
#include "shell/numeric.h"
#include "show/captions.h"
#include "show/light_bars.h"
#include "show/tile_wall.h"
#include "tests/glcontext/gl_context.h"
#include "tests/show_2d/media_fixture.h"
#include "tests/texture/counting_heap.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

struct Rgb {
  int r, g, b;
};

// The plane z = 0 as the show sees it, without the perspective's 1/10000: x from -0.8 to 0.8,
// y from -0.6 to 0.6, 500 pixels to the unit.
struct View {
  float left, right, bottom, top;
  int width, height;
};
constexpr View kShowPlane{-0.8f, 0.8f, -0.6f, 0.6f, kWidth, kHeight};

class Frame {
 public:
  // Reads the whole framebuffer; the view's viewport is its lower-left width x height.
  explicit Frame(const View& view) : view_(view), rgb_(size_t(kWidth) * kHeight * 3) {
    TestGlReadRgb(rgb_.data());
  }
  // The pixel that contains the point (x, y) of the plane.
  Rgb At(float x, float y) const {
    return Pixel(int(std::floor((x - view_.left) / (view_.right - view_.left) * view_.width)),
                 int(std::floor((y - view_.bottom) / (view_.top - view_.bottom) * view_.height)));
  }
  // Pixel column px, row py counted from the bottom.
  Rgb Pixel(int px, int py) const {
    const uint8_t* p = &rgb_[(size_t(kHeight - 1 - py) * kWidth + px) * 3];
    return {p[0], p[1], p[2]};
  }
  // The plane's y at the middle of pixel row py.
  float RowY(int py) const {
    return view_.bottom + (py + 0.5f) / view_.height * (view_.top - view_.bottom);
  }
  int RowOf(float y) const {
    return int(std::floor((y - view_.bottom) / (view_.top - view_.bottom) * view_.height));
  }
  int ColumnOf(float x) const {
    return int(std::floor((x - view_.left) / (view_.right - view_.left) * view_.width));
  }
  float UnitsPerPixel() const { return (view_.top - view_.bottom) / view_.height; }

 private:
  View view_;
  std::vector<uint8_t> rgb_;
};

bool Near(Rgb got, Rgb want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}
std::string Show(Rgb c) {
  return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

void WritePngIfAsked(const char* name) {
  if (const char* dir = std::getenv("QV_SHOW2D_PNG_DIR"))
    TestGlWritePng((std::string(dir) + "/" + name + ".png").c_str());
}

class Show2dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CountingHeapReset();
    ASSERT_TRUE(TestGlContextCreate(kWidth, kHeight));
    TrigTablesBuild();
    // The state every scene finds: the shell's defaults.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Project(kShowPlane);
    ClearTo(0);
    TextureWrapMode = GL_REPEAT;
    TileCounter = 0;
    GearTexture = Texture{};
    ScratchTexture = Texture{};
    LightBarTexture = Texture{};
    for (Texture& t : CaptionTextures) t = Texture{};
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(CountingHeapCheckGuards(), 0);
    TestGlContextDestroy();
    CountingHeapReset();
  }
  static void Project(const View& view) {
    glViewport(0, 0, view.width, view.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(view.left, view.right, view.bottom, view.top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  static void ClearTo(float grey) {
    glClearColor(grey, grey, grey, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Runs a draw callback as the scheduler does and checks what it leaves behind.
  template <typename Draw>
  static void RunScene(Draw draw) {
    const int allocationsBefore = CountingHeap.allocations;
    glPushMatrix();
    draw();
    glPopMatrix();
    EXPECT_EQ(CountingHeap.allocations, allocationsBefore) << "the scene allocated while drawing";
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint src = 0, dst = 0, depth = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(depth, 1);
  }
};

GLint WrapOf(const Texture& t) {
  glBindTexture(GL_TEXTURE_2D, t.glName);
  GLint s = -1, u = -2;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &u);
  return s == u ? s : -1;
}

std::vector<uint8_t> PixelOf(const Texture& t, int x, int y) {
  const uint8_t* p = t.pixels + 4 * (y * t.width + x);
  return {p[0], p[1], p[2], p[3]};
}

// ---- tile wall ----

TEST_F(Show2dTest, GearTextureIsKeyedBlurredAndUploaded) {
  GearTextureBuild();
  EXPECT_EQ(GearTexture.width, 128);
  EXPECT_EQ(GearTexture.height, 128);
  EXPECT_NE(GearTexture.glName, 0u);
  ASSERT_NE(GearTexture.pixels, nullptr) << "the gear texture keeps its pixels";
  EXPECT_EQ(ScratchTexture.pixels, nullptr);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);
  EXPECT_EQ(WrapOf(GearTexture), GL_REPEAT);
  // Two passes reach two pixels each way: a pixel whose 5 x 5 neighbourhood (wrapping) is
  // uniform keeps that colour, with alpha 0 where it is black.
  int blackChecked = 0, whiteChecked = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      int lit = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) lit += GearFixtureLit((x + dx) & 127, (y + dy) & 127);
      if (lit == 0) {
        ASSERT_EQ(PixelOf(GearTexture, x, y), (std::vector<uint8_t>{0, 0, 0, 0})) << x << "," << y;
        ++blackChecked;
      } else if (lit == 25 && (x < 8 || x >= 16)) {
        ASSERT_EQ(PixelOf(GearTexture, x, y), (std::vector<uint8_t>{255, 255, 255, 255}))
            << x << "," << y;
        ++whiteChecked;
      }
    }
  EXPECT_GT(blackChecked, 8000);
  EXPECT_GT(whiteChecked, 4000);
  EXPECT_EQ(PixelOf(GearTexture, 11, 11), (std::vector<uint8_t>{255, 0, 0, 255}));
  // At the disc's rim alpha falls off gradually instead of ending hard.
  const int rimAlpha = PixelOf(GearTexture, 104, 64)[3];
  EXPECT_GT(rimAlpha, 0);
  EXPECT_LT(rimAlpha, 255);
}

TEST_F(Show2dTest, SplitOffsetRisesHoldsAndFalls) {
  const struct {
    int32_t t;
    float s;
  } cases[] = {
      {0, 0},          {12750, 0},          {12751, 1.0f / 12750}, {15937, 3187.0f / 12750},
      {19125, 0.5f},   {19126, 0.5f},       {100000, 0.5f},        {149000, 0.5f},
      {149001, 0.5f - 1.0f / 12750},        {155374, 1.0f / 12750}, {155375, 0},
      {160000, 0},     {-5, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(TileWallSplit(c.t), c.s, 1e-6f) << "t = " << c.t;
  // The first tile's size at time 0 is the bare base size.
  EXPECT_EQ(TileHalfSize(0, 0, 0), 0.04f);
}

TEST_F(Show2dTest, EachCountShowsExactlyTheTilesOfTheGroupsBelowIt) {
  GearTextureBuild();
  auto check = [&](const char* what) {
    SCOPED_TRACE(testing::Message() << what << ", TileCounter " << TileCounter);
    ClearTo(0);
    RunScene([] { TileWallDraw(0); });
    Frame frame(kShowPlane);
    int shown = 0;
    for (int r = 0; r < 12; ++r)
      for (int c = 0; c < 16; ++c) {
        const Rgb centre = frame.At(0.105f * (c - 7.5f), 0.105f * (r - 5.5f));
        const bool want = TileOrder[16 * r + c] < TileCounter;
        shown += want;
        if (want)
          EXPECT_TRUE(Near(centre, {255, 255, 255}, 8)) << "row " << r << " col " << c << ": " << Show(centre);
        else
          EXPECT_TRUE(Near(centre, {0, 0, 0}, 8)) << "row " << r << " col " << c << ": " << Show(centre);
      }
    return shown;
  };
  EXPECT_EQ(check("empty wall"), 0);
  // The groups' sizes, as the wall fills.
  const int groupSize[19] = {4, 4, 4, 4, 4, 4, 16, 16, 20, 20, 8, 8, 16, 16, 16, 16, 6, 6, 4};
  int expected = 0;
  for (int k = 0; k < 19; ++k) {
    TileCounterUp();
    expected += groupSize[k];
    EXPECT_EQ(check("filling"), expected);
    if (k == 0) {
      // Only the four centre tiles.
      Frame frame(kShowPlane);
      for (int r : {5, 6})
        for (int c : {7, 8})
          EXPECT_TRUE(Near(frame.At(0.105f * (c - 7.5f), 0.105f * (r - 5.5f)), {255, 255, 255}, 8));
    }
  }
  EXPECT_EQ(expected, 192);
  WritePngIfAsked("tile_wall_full");
  // Emptying: group 18 goes first.
  TileCounterDown();
  EXPECT_EQ(check("emptying"), 188);
  for (int k = 0; k < 18; ++k) TileCounterDown();
  EXPECT_EQ(TileCounter, 0);
  EXPECT_EQ(check("emptied"), 0);
}

TEST_F(Show2dTest, SplitMovesTheLowerRowsDownAndTheUpperRowsUp) {
  GearTextureBuild();
  TileCounter = 19;
  const struct {
    int32_t t;
    float s;
  } cases[] = {{15937, 3187.0f / 12750}, {20000, 0.5f}, {152000, 0.5f - 3000.0f / 12750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    ClearTo(0);
    RunScene([&] { TileWallDraw(c.t); });
    Frame frame(kShowPlane);
    // The centre tiles of rows 5 and 6 have moved by s, down and up.
    for (int col : {7, 8}) {
      const float x = 0.105f * (col - 7.5f);
      EXPECT_TRUE(Near(frame.At(x, -0.0525f - c.s), {255, 255, 255}, 8)) << Show(frame.At(x, -0.0525f - c.s));
      EXPECT_TRUE(Near(frame.At(x, 0.0525f + c.s), {255, 255, 255}, 8));
    }
    // The gap between the halves is empty.
    for (float y = -c.s + 0.0025f; y < c.s - 0.0025f; y += 0.01f)
      for (float x = -0.79f; x < 0.8f; x += 0.02f)
        ASSERT_TRUE(Near(frame.At(x, y), {0, 0, 0}, 0)) << "lit at " << x << "," << y;
    if (c.t == 20000) WritePngIfAsked("tile_wall_split");
  }
}

TEST_F(Show2dTest, TileSizeFollowsTheTimeTable) {
  GearTextureBuild();
  TileCounter = 19;
  RunScene([] { TileWallDraw(0); });
  Frame frame(kShowPlane);
  // The disc of the fixture has 5/8 of the tile's half size as its radius. Measure its lit
  // width across the centre of two tiles whose sizes differ.
  for (int col : {1, 2}) {
    const float h = TileHalfSize(0, 0, col);
    const float cx = 0.105f * (col - 7.5f), cy = 0.105f * (0 - 5.5f);
    int lit = 0;
    // Half the tile spacing each way: the neighbours' discs stay outside.
    for (int px = frame.ColumnOf(cx - 0.052f); px <= frame.ColumnOf(cx + 0.052f); ++px)
      lit += frame.Pixel(px, frame.RowOf(cy)).r > 127;
    const float measured = lit * frame.UnitsPerPixel();
    EXPECT_NEAR(measured, 2 * 0.625f * h, 3 * frame.UnitsPerPixel()) << "column " << col;
  }
  EXPECT_EQ(TileHalfSize(0, 0, 0), 0.04f);
  EXPECT_NEAR(TileHalfSize(0, 0, 2), 0.05f, 1e-6f);  // S[256] = 1
}

// ---- captions ----

TEST_F(Show2dTest, CaptionFadeRisesRestsAndFalls) {
  const struct {
    int32_t t, hold;
    float a;
  } cases[] = {
      {0, 11000, 0},         {625, 11000, 0.25f},    {1249, 11000, 1249.0f / 2500},
      {1250, 11000, 0.5f},   {10999, 11000, 0.5f},   {11000, 11000, 0.5f},
      {11625, 11000, 0.25f}, {12250, 11000, 0},      {17250, 11000, 0.5f - 6250.0f / 2500},
      {700, 600, 700.0f / 2500},  // a hold shorter than the fade-in: still rising
      {1300, 600, 0.5f - 700.0f / 2500},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(CaptionFadeAlpha(c.t, c.hold), c.a, 1e-6f) << "t " << c.t << " hold " << c.hold;
}

TEST_F(Show2dTest, CaptionsAreBuiltClampedWithOnlyTheSoftOneKeyed) {
  MediaFixtureFill();
  CaptionsBuild();
  EXPECT_EQ(TextureWrapMode, GL_REPEAT);
  EXPECT_EQ(ScratchTexture.pixels, nullptr);
  EXPECT_EQ(CountingHeap.liveBlocks, 33) << "every caption keeps its pixels, nothing else";
  for (int k = 0; k < CaptionCount; ++k) {
    SCOPED_TRACE(k);
    const Texture& t = CaptionTextures[k];
    EXPECT_EQ(t.width, k == 31 ? 256 : 512);
    EXPECT_EQ(t.height, 64);
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_NE(t.glName, 0u);
    EXPECT_EQ(WrapOf(t), GL_CLAMP);
    uint8_t colour[3];
    CaptionFixtureColour(k, colour);
    const int w = t.width;
    EXPECT_EQ(PixelOf(t, w / 2, 32), (std::vector<uint8_t>{colour[0], colour[1], colour[2], 255}));
    if (k == 31) {
      EXPECT_EQ(PixelOf(t, 0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
      EXPECT_EQ(PixelOf(t, w / 2, 2)[3], 0);
      const int edge = PixelOf(t, w / 4, 32)[3];  // the rectangle's edge, softened
      EXPECT_GT(edge, 0);
      EXPECT_LT(edge, 255);
    } else {
      for (uint32_t i = 0; i < t.pixelCount; ++i)
        ASSERT_EQ(t.pixels[4 * i + 3], 255) << "pixel " << i;
      EXPECT_EQ(PixelOf(t, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    }
  }
}

TEST_F(Show2dTest, CaptionIsAddedAtItsPlaceWithTheFadeAlpha) {
  MediaFixtureFill();
  CaptionsBuild();
  struct Case {
    int caption;
    int32_t t;
    float alpha;
    float halfWidth, halfHeight;
    float margin;  // how far from the rectangle's edge the colour is full or gone
  } cases[] = {
      {7, 625, 0.25f, 512 / 1152.0f, 64 / 1536.0f, 0.006f},
      {31, 5000, 0.5f, 256 / 691.2f, 64 / 921.6f, 0.025f},  // softened over a few texels
      {12, 6000 + 625, 0.25f, 512 / 1152.0f, 64 / 1536.0f, 0.006f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ClearTo(0.25f);
    RunScene([&] { CaptionDraw(c.t, c.caption); });
    Frame frame(kShowPlane);
    uint8_t colour[3];
    CaptionFixtureColour(c.caption, colour);
    const float x = CaptionPlacement[c.caption].x, y = CaptionPlacement[c.caption].y;
    // Added onto the grey, weighted by the fade alpha.
    const Rgb want{int(64 + c.alpha * colour[0] + 0.5f), int(64 + c.alpha * colour[1] + 0.5f),
                   int(64 + c.alpha * colour[2] + 0.5f)};
    EXPECT_TRUE(Near(frame.At(x, y), want, 2)) << Show(frame.At(x, y)) << " want " << Show(want);
    // The coloured rectangle spans the middle half of the image in both directions.
    const float rx = c.halfWidth / 2, ry = c.halfHeight / 2;
    const float in = c.margin, out = c.margin;
    EXPECT_TRUE(Near(frame.At(x - rx + in, y), want, 3)) << Show(frame.At(x - rx + in, y));
    EXPECT_TRUE(Near(frame.At(x + rx - in, y), want, 3)) << Show(frame.At(x + rx - in, y));
    const float inY = std::min(in, ry / 2);
    EXPECT_TRUE(Near(frame.At(x, y + ry - inY), want, 3)) << Show(frame.At(x, y + ry - inY));
    EXPECT_TRUE(Near(frame.At(x - rx - out, y), {64, 64, 64}, 1)) << Show(frame.At(x - rx - out, y));
    EXPECT_TRUE(Near(frame.At(x + rx + out, y), {64, 64, 64}, 1)) << Show(frame.At(x + rx + out, y));
    EXPECT_TRUE(Near(frame.At(x, y + ry + out), {64, 64, 64}, 1)) << Show(frame.At(x, y + ry + out));
    if (c.caption == 31) WritePngIfAsked("caption_31");
  }
}

TEST_F(Show2dTest, FadedOutCaptionDrawsNothing) {
  MediaFixtureFill();
  CaptionsBuild();
  // Caption 31 holds until 11000: from 12250 on its alpha is 0 or below.
  for (int32_t t : {12250, 14000, 17250}) {
    ClearTo(0.25f);
    RunScene([&] { CaptionDraw(t, 31); });
    Frame frame(kShowPlane);
    for (float x = -0.55f; x < 0.15f; x += 0.01f)
      ASSERT_TRUE(Near(frame.At(x, 0), {64, 64, 64}, 0)) << "t " << t << " x " << x;
  }
}

// ---- light bars ----

TEST_F(Show2dTest, LightBarTextureIsWhiteWithASoftEnd) {
  LightBarTextureBuild();
  EXPECT_EQ(LightBarTexture.width, 1);
  EXPECT_EQ(LightBarTexture.height, 512);
  EXPECT_NE(LightBarTexture.glName, 0u);
  ASSERT_NE(LightBarTexture.pixels, nullptr);
  EXPECT_EQ(WrapOf(LightBarTexture), GL_REPEAT);
  int previous = -1;
  for (int i = 0; i < 512; ++i) {
    const uint8_t* p = LightBarTexture.pixels + 4 * i;
    ASSERT_EQ(p[0], 255);
    ASSERT_EQ(p[1], 255);
    ASSERT_EQ(p[2], 255);
    if (i < 64) {
      EXPECT_GE(p[3], previous) << "row " << i;
      if (i < 48) {
        EXPECT_GT(p[3], previous) << "row " << i;
      }
      previous = p[3];
    } else {
      ASSERT_EQ(p[3], 255) << "row " << i;
    }
  }
  EXPECT_EQ(LightBarTexture.pixels[3], 0);
  EXPECT_EQ(LightBarTexture.pixels[4 * 32 + 3], 180);  // 255 sin(pi/4) = 180.3
  EXPECT_EQ(LightBarTexture.pixels[4 * 63 + 3], 254);
}

TEST_F(Show2dTest, BarGreyFollowsTheCycles) {
  const float s128 = SineTable[128];
  const struct {
    int32_t barTime;
    float b;
  } cases[] = {
      {0, 0},
      {641, 0.05f * s128},                       // sub-cycle index 128, no step yet
      {642, 0.05f * s128 + 0.075f},              // the step
      {1280, 0.05f * SineTable[255] + 0.075f},   // end of the first sub-cycle
      {1281, 0},                                 // the next sub-cycle starts dark
      {8969, 0},                                 // e = 2: index 0, no flicker yet
      {8970, 0.025f * SineTable[38]},            // e = 3, flicker index 114726 & 1023
      {10248, 0},                                // the second cycle starts dark
      {153719, 0.05f * SineTable[255] + 0.075f + 0.025f * SineTable[1010]},  // last cycle
      {153720, 0},
      {400000, 0},
      {-1, 0},
      {-10247, 0},
      {-10248, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(LightBarLevel(c.barTime), c.b, 1e-6f) << c.barTime;
  for (int32_t t = -30000; t < 200000; t += 7) {
    const float b = LightBarLevel(t);
    ASSERT_GE(b, -0.025f) << t;  // the flicker may dip below 0; OpenGL clamps the colour
    ASSERT_LE(b, 0.15f) << t;
  }
  glColor4f(1, 0, 1, 0);
  LightBarColour(642);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  EXPECT_FLOAT_EQ(colour[0], 0.05f * s128 + 0.075f);
  EXPECT_FLOAT_EQ(colour[1], colour[0]);
  EXPECT_FLOAT_EQ(colour[2], colour[0]);
  EXPECT_FLOAT_EQ(colour[3], 1.0f);
}

// The lowest lit row of the upper half in the middle column, as a y of the plane.
float UpperBarInnerEdge(const Frame& frame, int fromRow) {
  for (int py = fromRow; py < kHeight; ++py)
    if (frame.Pixel(kWidth / 2, py).r > 0) return frame.RowY(py);
  return 99;
}
float LowerBarInnerEdge(const Frame& frame, int fromRow) {
  for (int py = fromRow; py >= 0; --py)
    if (frame.Pixel(kWidth / 2, py).r > 0) return frame.RowY(py);
  return -99;
}

TEST_F(Show2dTest, BarsStandWhereTheirTimeTablePutsThem) {
  LightBarTextureBuild();
  // Each case: which callback, its local time, the upper bar's centre, the bar time.
  struct Case {
    const char* name;
    void (*draw)(int32_t);
    int32_t t;
    float centre;
    int32_t barTime;
  } cases[] = {
      {"opening", LightBarsOpen, 3000, 3000.0f / 12750 + 0.3f, 3000},
      {"opened", LightBarsOpen, 6375, 0.8f, 6375},
      {"resting", LightBarsHold, 5153, 0.8f, 11528},
      {"closing", LightBarsClose, 3000, 0.8f - 3000.0f / 12750, 139250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearTo(0);
    RunScene([&] { c.draw(c.t); });
    Frame frame(kShowPlane);
    const float inner = c.centre - 0.331f;  // where the soft end begins
    const float tolerance = 3 * frame.UnitsPerPixel();
    EXPECT_NEAR(UpperBarInnerEdge(frame, frame.RowOf(0)), inner, tolerance);
    EXPECT_NEAR(LowerBarInnerEdge(frame, frame.RowOf(0)), -inner, tolerance);
    // Opaque beyond the 64-row ramp: the bar's grey.
    const int grey = int(LightBarLevel(c.barTime) * 255 + 0.5f);
    const float solid = inner + 0.662f * 64 / 512 + 0.01f;
    if (solid < 0.59f) {
      EXPECT_TRUE(Near(frame.At(0, solid), {grey, grey, grey}, 1)) << Show(frame.At(0, solid)) << " want " << grey;
      EXPECT_TRUE(Near(frame.At(-0.79f, -solid), {grey, grey, grey}, 1));
      // Within the ramp the grey rises towards the bar.
      EXPECT_LT(frame.At(0, inner + 0.01f).r, frame.At(0, inner + 0.07f).r);
    }
    EXPECT_TRUE(Near(frame.At(0, 0), {0, 0, 0}, 0));
    if (c.draw == LightBarsHold) WritePngIfAsked("light_bars_hold");
  }
}

TEST_F(Show2dTest, ClosingBarsStepInwardsAt6575) {
  LightBarTextureBuild();
  // A wider view, to see the bars' outer (opaque, hard) edges.
  const View wide{-1, 1, -1, 1, 600, 600};
  Project(wide);
  for (const auto& [t, centre] : {std::pair<int32_t, float>{6574, 0.8f - 6574.0f / 12750},
                                  std::pair<int32_t, float>{6575, 0.27f},
                                  std::pair<int32_t, float>{9000, 0.27f}}) {
    SCOPED_TRACE(t);
    ClearTo(0);
    // The bars are dark; full white lets the edge stand out against black.
    RunScene([&] { LightBarsClose(t); });
    Frame frame(wide);
    int top = -1, bottom = 600;
    for (int py = 0; py < 600; ++py)
      if (frame.Pixel(300, py).r > 0) {
        top = py;
        bottom = std::min(bottom, py);
      }
    const float outer = centre + 0.331f;
    EXPECT_NEAR(frame.RowY(top) + frame.UnitsPerPixel() / 2, outer, 1.5f * frame.UnitsPerPixel());
    EXPECT_NEAR(frame.RowY(bottom) - frame.UnitsPerPixel() / 2, -outer, 1.5f * frame.UnitsPerPixel());
  }
}

// A frame as the show draws it at 36 s: bars at rest, three captions, the split wall.
TEST_F(Show2dTest, ShowFrameAt36SecondsAddsItsLayersAndLeavesTheStateAsFound) {
  GearTextureBuild();
  MediaFixtureFill();
  CaptionsBuild();
  LightBarTextureBuild();
  TileCounter = 19;
  // The shell's camera: a frustum at distance 1 and the plane z = 0 just behind it.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.8, 0.8, -0.6, 0.6, 1, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 0, -1.0001f);
  ClearTo(0.25f);
  const int32_t show = 36000;
  RunScene([&] { LightBarsHold(show - 19125); });
  RunScene([&] { CaptionDraw(show - 24000, 0); });
  RunScene([&] { CaptionDraw(show - 26500, 1); });
  RunScene([&] { CaptionDraw(show - 29000, 2); });
  RunScene([&] { TileWallDraw(show); });
  Frame frame(kShowPlane);
  // Middle of the screen: the grey clear colour, untouched by bars or tiles.
  EXPECT_TRUE(Near(frame.At(0.7f, -0.3f), {64, 64, 64}, 0)) << Show(frame.At(0.7f, -0.3f));
  // Caption 0 at (-0.15, 0.2), at rest: grey plus half its colour.
  uint8_t colour[3];
  CaptionFixtureColour(0, colour);
  EXPECT_TRUE(Near(frame.At(-0.15f, 0.2f), {64 + colour[0] / 2, 64 + colour[1] / 2, 64 + colour[2] / 2}, 3))
      << Show(frame.At(-0.15f, 0.2f));
  WritePngIfAsked("show_36s");
}

}  // namespace
