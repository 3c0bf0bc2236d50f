// Curve camera: Bezier sampling, interpolation along the samples and the look-at matrix.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/curve_camera.h"
#include "platform/platform.h"
#include "tests/geometry/heap_count.h"

namespace {

// The control points and expected samples are flat x, y, z triples, and expected holds steps + 1
// points.
struct BezierCase {
  const char* name;
  std::vector<float> control;
  uint32_t steps;
  std::vector<float> expected;
};

TEST(BezierSampleTest, SamplesTheCurveAtEvenParameters) {
  // For the segment, each of the 4 steps adds (1, -1, 1). For the quadratic at t = 1/2, x = 0.25·0
  // + 0.5·1 + 0.25·2 = 1 and y = 0.5·1 = 0.5.
  const BezierCase cases[] = {
      {"segment: evenly spaced, ends on the control points", {1, 2, 3, 5, -2, 7}, 4,
       {1, 2, 3, 2, 1, 4, 3, 0, 5, 4, -1, 6, 5, -2, 7}},
      {"quadratic", {0, 0, 0, 1, 1, 0, 2, 0, 0}, 2, {0, 0, 0, 1, 0.5f, 0, 2, 0, 0}},
      {"single point stays put", {4, 5, 6}, 3, {4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 5, 6}},
      // Cubic through (0,0,0), (0,3,0), (3,3,0), (3,0,0) at t = 1/2: (1.5, 2.25, 0).
      {"cubic", {0, 0, 0, 0, 3, 0, 3, 3, 0, 3, 0, 0}, 2, {0, 0, 0, 1.5f, 2.25f, 0, 3, 0, 0}},
  };
  for (const auto& test : cases) {
    // Three spare floats past the expected points are filled with -99 so that a write of one point
    // too many is caught.
    std::vector<float> out(test.expected.size() + 3, -99.0f);
    // The point count is the number of floats divided by 3.
    BezierSample(static_cast<uint32_t>(test.control.size() / 3), test.control.data(), test.steps, out.data());
    for (size_t k = 0; k < test.expected.size(); ++k) EXPECT_FLOAT_EQ(out[k], test.expected[k]) << test.name << " at " << k;
    EXPECT_EQ(out[test.expected.size()], -99.0f) << test.name << ": wrote past m + 1 points";
  }
}

// The eye curve has 2 points sampled in 4 steps, the target curve 3 points in 2 steps, and the up
// curve 1 point in 1 step.
class CurveCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveAtStart = LiveHeapBlocks();
    CurveCameraSetCurves(&camera, eyeCurve, 2, targetCurve, 3, upCurve, 1);
    CurveCameraSetSteps(&camera, 4, 2, 1);
    CurveCameraResetMatrix(&camera);
    CurveCameraPrepare(&camera);
  }
  // The sample buffers are freed here by hand. Any other block still live after the test then
  // fails the heap count.
  void TearDown() override {
    for (float* samples : camera.samples) PlatformGlobalFree(samples);
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
  }
  const float eyeCurve[6] = {0, 0, 10, 4, 0, 10};
  const float targetCurve[9] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
  const float upCurve[3] = {0, 100, 0};
  CurveCamera camera{};
  int64_t liveAtStart = 0;
};

TEST_F(CurveCameraTest, PrepareSamplesEachCurveWithAZeroSpare) {
  // Index 12 is x of the fifth sample, the last of 4 steps, where the eye has moved from x = 0 to
  // x = 4.
  EXPECT_EQ(camera.samples[0][3 * 4], 4.0f);  // last sample of the eye curve
  // A zero point follows each curve's samples: after 5 eye points, after 3 target points and after
  // 2 up points.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(camera.samples[0][3 * 5 + k], 0.0f);
    EXPECT_EQ(camera.samples[1][3 * 3 + k], 0.0f);
    EXPECT_EQ(camera.samples[2][3 * 2 + k], 0.0f);
  }
  // k % 5 == 0 selects elements 0, 5, 10 and 15, the diagonal of an identity matrix.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(camera.viewMatrix[k], k % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(CurveCameraTest, AtInterpolatesSamplesAndClampsAboveOne) {
  struct Case {
    float t;
    Vec3 eye, target;
  } cases[] = {
      {0.0f, {0, 0, 10}, {0, 0, 0}},
      {0.125f, {0.5f, 0, 10}, {0.25f, 0.125f, 0}},  // halfway between samples 0 and 1
      {0.5f, {2, 0, 10}, {1, 0.5f, 0}},
      {1.0f, {4, 0, 10}, {2, 0, 0}},
      {1.5f, {4, 0, 10}, {2, 0, 0}},
  };
  // At t = 0.125 the eye, with 4 steps, is halfway to sample 1, so x = 0.5. The target, with 2
  // steps, is a quarter of the way to (1, 0.5, 0), giving (0.25, 0.125). At t = 1.5 both are
  // clamped to their last samples.
  for (const auto& test : cases) {
    CurveCameraAt(&camera, test.t);
    EXPECT_FLOAT_EQ(camera.eye.x, test.eye.x) << test.t;
    EXPECT_FLOAT_EQ(camera.eye.z, test.eye.z) << test.t;
    EXPECT_FLOAT_EQ(camera.target.x, test.target.x) << test.t;
    EXPECT_FLOAT_EQ(camera.target.y, test.target.y) << test.t;
    EXPECT_EQ(camera.upPoint.y, 100.0f) << test.t;
  }
  // At and past the end the last samples come out exactly.
  CurveCameraAt(&camera, 1.5f);
  // Exact equality, not EXPECT_FLOAT_EQ: the clamped result must be the stored sample itself.
  EXPECT_EQ(camera.eye.x, camera.samples[0][12]);
  EXPECT_EQ(camera.target.x, camera.samples[1][6]);
}

// Upper three rows of a column-major matrix applied to a point.
Vec3 Apply(const float* m, Vec3 p) {
  // In column-major order the translation sits in elements 12, 13 and 14.
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

TEST_F(CurveCameraTest, MatrixLooksFromTheEyeDownMinusZ) {
  camera.eye = {0, 0, 5};
  camera.target = {0, 0, 0};
  camera.upPoint = {0, 1, 5};
  CurveCameraMatrix(&camera);
  // Looking from (0, 0, 5) toward the origin with +y up needs no rotation, only a shift of -5
  // along z in element 14.
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(camera.viewMatrix[k], expected[k]) << "element " << k;

  // A slanted view: the eye maps to the origin, the target onto -z, the up point above.
  camera.eye = {3, -2, 7};
  camera.target = {-1, 4, 0.5f};
  camera.upPoint = {3.5f, 10, 6};
  CurveCameraMatrix(&camera);
  Vec3 eye = Apply(camera.viewMatrix, camera.eye);
  Vec3 target = Apply(camera.viewMatrix, camera.target);
  Vec3 up = Apply(camera.viewMatrix, camera.upPoint);
  EXPECT_NEAR(eye.x, 0, 1e-5f);
  EXPECT_NEAR(eye.y, 0, 1e-5f);
  EXPECT_NEAR(eye.z, 0, 1e-5f);
  EXPECT_NEAR(target.x, 0, 1e-4f);
  EXPECT_NEAR(target.y, 0, 1e-4f);
  // From the eye to the target is (-4, 6, -6.5), so the distance is √(16 + 36 + 42.25) ≈ 9.708.
  EXPECT_NEAR(target.z, -std::sqrt(16.0f + 36.0f + 42.25f), 1e-4f);
  EXPECT_NEAR(up.x, 0, 1e-4f);
  EXPECT_GT(up.y, 0.0f);
  // The bottom row must stay 0, 0, 0, 1.
  EXPECT_EQ(camera.viewMatrix[3], 0.0f);
  EXPECT_EQ(camera.viewMatrix[15], 1.0f);
}

TEST_F(CurveCameraTest, DegenerateDirectionsStayFinite) {
  camera.eye = {1, 2, 3};
  camera.target = {1, 2, 3};
  camera.upPoint = {1, 2, 3};
  CurveCameraMatrix(&camera);
  // The eye, target and up point coincide, so both directions have zero length. Only the absence
  // of NaN is checked.
  for (int k = 0; k < 16; ++k) EXPECT_FALSE(std::isnan(camera.viewMatrix[k])) << "element " << k;
}

}  // namespace
