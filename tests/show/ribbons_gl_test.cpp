// The film strip's textures from the embedded pictures, and the strip drawn in a headless context.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/assets.h"
#include "platform/offline/offline.h"
#include "shell/numeric.h"
#include "shell/window.h"
#include "show/ribbons.h"
#include "tests/show/scene_state.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
bool contextReady = false;
int64_t blocksKeptByBuild = -1;

int64_t LiveBlocks() { return OfflineRecorded().allocations - OfflineRecorded().frees; }

class RibbonsGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    contextReady = TestGlContextCreate(kWidth, kHeight);
    if (!contextReady) return;
    GlStateInit();
    TrigTablesBuild();
    const int64_t before = LiveBlocks();
    RibbonTexturesBuild();
    RibbonMeshesBuild();
    blocksKeptByBuild = LiveBlocks() - before;
    ProjectionSetup();
  }
  static void TearDownTestSuite() { TestGlContextDestroy(); }
  void SetUp() override { ASSERT_TRUE(contextReady); }
};

TEST_F(RibbonsGl, TexturesKeepThePicturesWithDarkenedBorders) {
  for (int i = 0; i < RibbonCount; i++) {
    SCOPED_TRACE(i);
    const Texture& t = RibbonTextures[i];
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_NE(t.glName, 0u);
    ASSERT_EQ(t.width, 64);
    ASSERT_EQ(t.height, 512);
    const uint8_t* source = RibbonImages + i * 64 * 512 * 3;
    int mismatches = 0;
    for (int y = 0; y < 512; y++) {
      for (int x = 0; x < 64; x++) {
        const uint8_t* s = source + 3 * (y * 64 + x);
        const uint8_t* p = t.pixels + 4 * (y * 64 + x);
        const bool border = x <= 6 || x >= 58 || (i == 0 && y == 7);
        const uint8_t want[4] = {border ? uint8_t(s[0] >> 2) : s[0], border ? uint8_t(s[0] >> 2) : s[1],
                                 border ? uint8_t(s[0] >> 2) : s[2], border ? uint8_t(255 - s[0]) : uint8_t(255)};
        mismatches += std::memcmp(p, want, 4) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(RibbonsGl, BuildKeepsPixelsAndMeshArraysOnly) {
  // Eight pixel buffers and, per mesh, positions, texture coordinates and indices.
  EXPECT_EQ(blocksKeptByBuild, 8 + 8 * 3);
}

TEST_F(RibbonsGl, StripRisesThroughTheLeftOfTheScreen) {
  const int64_t allocations = OfflineRecorded().allocations;
  const uint8_t black[3] = {0, 0, 0};
  struct Case {
    int32_t t;
    bool onScreen;
  } cases[] = {{0, false}, {40000, true}, {70000, true}, {98199, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawLikeTheScheduler([&] { RibbonsDraw(c.t); });
    SaveFrameIfAsked("ribbons-" + std::to_string(c.t));
    // The strip's axis stands at x = -0.7 at depth 1.15: about 12% of the way across.
    const int left = CountChanged(kWidth, kHeight, 0, kWidth / 5, black);
    const int right = CountChanged(kWidth, kHeight, kWidth / 4, kWidth, black);
    EXPECT_EQ(right, 0);
    if (c.onScreen) {
      EXPECT_GT(left, kWidth / 5 * kHeight / 4);
    } else {
      // At the start its top lies on the lower edge of the view, and by the end of the show
      // (bottom at y 3.59) it has risen out of the top: one pixel row at most.
      EXPECT_LE(left, kWidth / 5);
    }
  }
  EXPECT_EQ(OfflineRecorded().allocations, allocations);  // drawing takes nothing from the heap
}

}  // namespace
