// The gear chain's motion: phases, turning direction and period, spacing, and the slide away.
#include <gtest/gtest.h>

#include <cmath>

#include "show/gears.h"

namespace {

TEST(GearChain, NeighboursTouchAndTurnAgainstEachOther) {
  for (int k = 0; k + 1 < GearCount; k++) {
    SCOPED_TRACE(k);
    const GearPlace& g = GearChain[k];
    // Two unit wheels touch when their centres are 2 apart. The steps (-0.87118, -1.8) and
    // (-1.8, -0.87118) fall 0.00026 short, far below a pixel at the chain's distance.
    EXPECT_NEAR(std::hypot(g.stepX, g.stepY), 2.0, 3e-4);
    EXPECT_EQ(g.axisZ, -GearChain[k + 1].axisZ);
  }
}

TEST(GearChain, AnglesStartAtPhasesAndRepeatEvery3600ms) {
  const float phases[GearCount] = {45, 125, 5, 265, 302, 0};
  for (int k = 0; k < GearCount; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(GearAngle(0, k), phases[k]);
    EXPECT_EQ(GearAngle(3600, k), 360.0f + phases[k]);
    EXPECT_FLOAT_EQ(GearAngle(1000, k), 100.0f + phases[k]);
    // One full turn per 3600 ms anywhere in the entry's span.
    for (int32_t t : {1234, 33333, 63000}) {
      EXPECT_NEAR(GearAngle(t + 3600, k) - GearAngle(t, k), 360.0, 0.01) << t;
    }
  }
}

TEST(GearChain, SlidesRightAndFasterDownAfterOneMinute) {
  struct Case {
    int32_t t;
    float x, y;
  } cases[] = {
      {0, 0, 0},
      {60000, 0, 0},  // no slide up to 60 s inclusive
      {60001, 1.0f / 1200, -1.0f / 800},
      {61200, 1, -1.5f},
      {67250, 7250.0f / 1200, -7250.0f / 800},  // where the entry ends: about (6.04, -9.06)
  };
  for (const Case& c : cases) {
    float x = -99, y = -99;
    GearSlide(c.t, &x, &y);
    EXPECT_FLOAT_EQ(x, c.x) << c.t;
    EXPECT_FLOAT_EQ(y, c.y) << c.t;
  }
}

}  // namespace
