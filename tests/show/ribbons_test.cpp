// The film strip's arithmetic: darkened borders, the twist of each row, and the pieces joining.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "shell/numeric.h"
#include "show/ribbons.h"

namespace {

// A 64 x 512 ribbon image in which every pixel is (red, 17, 99, 255).
struct RibbonFixture {
  std::vector<uint8_t> bytes;
  Texture texture{};
  explicit RibbonFixture(uint8_t red) : bytes(64 * 512 * 4) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = red;
      bytes[i + 1] = 17;
      bytes[i + 2] = 99;
      bytes[i + 3] = 255;
    }
    texture = Texture{64, 512, 64 * 512, bytes.data(), 0};
  }
  const uint8_t* At(int x, int y) const { return &bytes[4 * (y * 64 + x)]; }
};

TEST(RibbonBorders, DarkenByRedAndShowThrough) {
  struct Case {
    uint8_t red;
    uint8_t grey, alpha;
  } cases[] = {{200, 50, 55}, {0, 0, 255}, {255, 63, 0}, {3, 0, 252}};
  for (const Case& c : cases) {
    RibbonFixture f(c.red);
    RibbonBordersDarken(&f.texture, 3);
    for (int x : {0, 6, 58, 63}) {
      const uint8_t* p = f.At(x, 100);
      EXPECT_EQ(p[0], c.grey) << int(c.red) << " x " << x;
      EXPECT_EQ(p[1], c.grey);
      EXPECT_EQ(p[2], c.grey);
      EXPECT_EQ(p[3], c.alpha);
    }
    // Just inside the borders nothing changes.
    for (int x : {7, 32, 57}) {
      const uint8_t* p = f.At(x, 100);
      EXPECT_EQ(p[0], c.red);
      EXPECT_EQ(p[1], 17);
      EXPECT_EQ(p[2], 99);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(RibbonBorders, RowSevenDarkenedAcrossOnlyOnTheFirstRibbon) {
  for (int ribbon : {0, 1}) {
    RibbonFixture f(200);
    RibbonBordersDarken(&f.texture, ribbon);
    int changed = 0;
    for (int x = 0; x < 64; x++) changed += f.At(x, 7)[3] != 255;
    EXPECT_EQ(changed, ribbon == 0 ? 64 : 13) << ribbon;
    EXPECT_EQ(f.At(32, 6)[3], 255);
    EXPECT_EQ(f.At(32, 8)[3], 255);
  }
}

class RibbonRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TrigTablesBuild();
    RibbonMeshesBuild();
  }
};

TEST_F(RibbonRows, TwistTurnsWithTimeFallsBackAlongTheStripAndWobbles) {
  struct Case {
    int32_t t, d, k;
  } cases[] = {
      {0, 0, 0},
      {0, 1, -8},  // negative steps wrap: entry 1016
      {0, 1024, -8192},
      // Mid-strip (d = 512) the wobble vanishes: one step per 16 ms, 8 back per row.
      {15, 512, -4096},
      {160, 512, 10 - 4096},
      {175, 512, 10 - 4096},
      {175, 511, 10 - 4088},  // a wobble of 0.0003 steps truncates away
      // At 4096 ms the sine of time is 1: the wobble is 500 steps at the ends, none mid-strip.
      {4096, 0, 256 - 500},
      {4096, 512, 256 - 4096},
      {4096, 1024, 256 - 8192 - 500},
      // At 12288 ms (768 steps) the sine of time is -1 and the wobble reverses.
      {12288, 0, 768 + 500},
  };
  for (const Case& c : cases) EXPECT_EQ(RibbonRowAngle(c.t, c.d), c.k) << c.t << " " << c.d;
}

TEST_F(RibbonRows, MeshesAreStripsOfQuadsDownTheTexture) {
  for (int i = 0; i < RibbonCount; i++) {
    const Mesh& m = RibbonMeshes[i];
    ASSERT_EQ(m.vertexCount, 258u);
    ASSERT_EQ(m.triangleCount, 256u);
    ASSERT_EQ(m.normals, nullptr);
    EXPECT_EQ(RibbonItems[i].mesh, &RibbonMeshes[i]);
    EXPECT_EQ(RibbonItems[i].texture, &RibbonTextures[i]);
    EXPECT_EQ(RibbonItems[i].colour, nullptr);
    EXPECT_EQ(RibbonItems[i].matrix, nullptr);
    for (uint32_t j = 0; j < 128; j++) {
      const uint32_t expect[6] = {2 * j, 2 * j + 1, 2 * j + 2, 2 * j + 3, 2 * j + 2, 2 * j + 1};
      ASSERT_EQ(std::memcmp(m.indices + 6 * j, expect, sizeof expect), 0) << j;
    }
    EXPECT_FLOAT_EQ(m.texCoords[0], 0.0f);
    EXPECT_FLOAT_EQ(m.texCoords[2], 1.0f);
    EXPECT_FLOAT_EQ(m.texCoords[4 * 128 + 1], 0.9984f);  // just short of the texture's end
    EXPECT_FLOAT_EQ(m.texCoords[4 * 128 + 3], 0.9984f);
  }
}

TEST_F(RibbonRows, EveryRowIsATurnedSegmentAndThePiecesMeet) {
  for (int32_t t : {0, 777, 4096, 50000, 98199}) {
    SCOPED_TRACE(t);
    RibbonRowsUpdate(t);
    for (int i = 0; i < RibbonCount; i++) {
      const float* p = RibbonMeshes[i].positions;
      for (int j = 0; j <= 128; j++) {
        const int d = 128 * i + j;
        const float* left = p + 6 * j;
        const float* right = left + 3;
        // A segment of length 0.24 through the axis at height 0.015 d ...
        EXPECT_FLOAT_EQ(left[1], 0.015f * d);
        EXPECT_EQ(left[1], right[1]);
        EXPECT_EQ(left[0], -right[0]);
        EXPECT_EQ(left[2], -right[2]);
        EXPECT_NEAR(std::hypot(right[0] - left[0], right[2] - left[2]), 0.24, 1e-5);
        // ... turned to the row's table angle.
        const double turn = 6.283185307179586 * (RibbonRowAngle(t, d) & 1023) / 1024;
        EXPECT_NEAR(right[0], 0.12 * std::cos(turn), 1e-5) << d;
        EXPECT_NEAR(right[2], 0.12 * std::sin(turn), 1e-5) << d;
      }
      if (i + 1 < RibbonCount) {
        // The last row of a ribbon and the first of the next lie exactly on each other.
        EXPECT_EQ(std::memcmp(p + 6 * 128, RibbonMeshes[i + 1].positions, 6 * sizeof(float)), 0)
            << i;
      }
    }
  }
}

}  // namespace
