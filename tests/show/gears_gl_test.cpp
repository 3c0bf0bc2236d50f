// The gear build against the real kits, and the gear scene drawn in a headless context.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/offline/offline.h"
#include "shell/numeric.h"
#include "shell/window.h"
#include "show/gears.h"
#include "show/tile_wall.h"
#include "tests/show/scene_state.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
bool contextReady = false;
int64_t blocksKeptByBuild = -1;

int64_t LiveBlocks() { return OfflineRecorded().allocations - OfflineRecorded().frees; }

class GearsGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    contextReady = TestGlContextCreate(kWidth, kHeight);
    if (!contextReady) return;
    GlStateInit();
    TrigTablesBuild();
    const int64_t before = LiveBlocks();
    GearsBuild();  // with identity matrices, as in the precalculation phase
    blocksKeptByBuild = LiveBlocks() - before;
    ProjectionSetup();
  }
  static void TearDownTestSuite() { TestGlContextDestroy(); }
  void SetUp() override { ASSERT_TRUE(contextReady); }
};

TEST_F(GearsGl, BuildLeavesOneSlabAndNoScratch) {
  // A fan of 32 triangles subdivided twice and welded is a disc of 321 vertices and 512
  // triangles with 128 rim sides; the slab doubles it and walls each rim side.
  EXPECT_EQ(GearMesh.vertexCount, 2u * 321 + 128);
  EXPECT_EQ(GearMesh.triangleCount, 2u * 512 + 4 * 128);
  ASSERT_NE(GearMesh.normals, nullptr);
  ASSERT_NE(GearMesh.texCoords, nullptr);
  for (const Mesh& m : GearScratchMeshes) {
    EXPECT_EQ(m.vertexCount, 0u);
    EXPECT_EQ(m.positions, nullptr);
    EXPECT_EQ(m.indices, nullptr);
  }
  EXPECT_EQ(ScratchTexture.pixels, nullptr);
  // Nothing lost on the way: the mesh's four arrays, the texture's pixels, the item's colour.
  EXPECT_EQ(blocksKeptByBuild, 6);
  EXPECT_NE(GearTexture.pixels, nullptr);
  EXPECT_NE(GearTexture.glName, 0u);
  EXPECT_EQ(GearItem.mesh, &GearMesh);
  EXPECT_EQ(GearItem.texture, &GearTexture);
  EXPECT_EQ(GearItem.matrix, nullptr);
  ASSERT_NE(GearItem.colour, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(GearItem.colour[i], 1.0f);
}

TEST_F(GearsGl, SlabStandsFacingTheViewerWithPlanarMapping) {
  const float* p = GearMesh.positions;
  int top = 0, bottom = 0;
  for (uint32_t i = 0; i < GearMesh.vertexCount; i++) {
    const float x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2];
    ASSERT_LE(std::hypot(x, y), 1.0 + 1e-5) << i;
    ASSERT_LE(std::fabs(z), 0.5f + 1e-6f) << i;
    EXPECT_NEAR(GearMesh.texCoords[2 * i], 0.33 * x + 0.5, 1e-6) << i;
    EXPECT_NEAR(GearMesh.texCoords[2 * i + 1], 0.33 * y + 0.5, 1e-6) << i;
    // Inside the rim, the faces are flat: normals straight out of the top and bottom.
    if (std::hypot(x, y) < 0.9) {
      const float* n = GearMesh.normals + 3 * i;
      const float want = z > 0 ? 1.0f : -1.0f;
      EXPECT_NEAR(n[0], 0, 1e-5) << i;
      EXPECT_NEAR(n[1], 0, 1e-5) << i;
      EXPECT_NEAR(n[2], want, 1e-5) << i;
      (z > 0 ? top : bottom)++;
    }
  }
  EXPECT_GT(top, 0);
  EXPECT_EQ(top, bottom);
}

TEST_F(GearsGl, DrawsTheChainAndRestoresState) {
  const uint8_t black[3] = {0, 0, 0};
  int lit[3];
  const int32_t times[3] = {0, 30000, 67250};
  const int64_t allocations = OfflineRecorded().allocations;
  for (int i = 0; i < 3; i++) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawLikeTheScheduler([&] { GearsDraw(times[i]); });
    SaveFrameIfAsked("gears-" + std::to_string(times[i]));
    lit[i] = CountChanged(kWidth, kHeight, 0, kWidth, black);
  }
  EXPECT_EQ(OfflineRecorded().allocations, allocations);  // drawing takes nothing from the heap
  // The chain fills a good part of the screen, and has mostly slid away when its entry ends.
  EXPECT_GT(lit[0], kWidth * kHeight / 10);
  EXPECT_GT(lit[1], kWidth * kHeight / 10);
  EXPECT_LT(lit[2], lit[0] / 2);
}

}  // namespace
