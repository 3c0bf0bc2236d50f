// The fixed OpenGL state and camera of the show, read back from a real context.
#include <gtest/gtest.h>

#include "platform/gl.h"
#include "shell/window.h"
#include "tests/glcontext/gl_context.h"

namespace {

// Each test gets a 64x48 context of its own: SetUp stops the test before any GL call if creation
// fails, and TearDown destroys the context so the next test starts without this one's state.
class ShowGlState : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestGlContextCreate(64, 48)); }
  void TearDown() override { TestGlContextDestroy(); }
};

// Reads one four-float parameter of a light and compares each component; the array starts at zero,
// so a query that writes nothing shows up as zeros, and a failure names the parameter in hex and
// the component index.
void ExpectFloats(GLenum light, GLenum name, const float (&expected)[4]) {
  float value[4] = {};
  glGetLightfv(light, name, value);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(value[i], expected[i]) << std::hex << name << " " << i;
}

TEST_F(ShowGlState, FixedStateAfterInit) {
  // The clear colour is set to something other than the GL default first, so the later check for
  // zero shows that GlStateInit sets it rather than leaving the default.
  glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
  GlStateInit();

  const struct {
    GLenum cap;
    bool on;
  } caps[] = {{GL_LINE_SMOOTH, true}, {GL_POINT_SMOOTH, true}, {GL_LIGHT0, true},     {GL_COLOR_MATERIAL, true},
              {GL_LIGHTING, false},   {GL_DEPTH_TEST, false},  {GL_BLEND, false},     {GL_TEXTURE_2D, false},
              {GL_CULL_FACE, false}};
  // glIsEnabled gives GL_TRUE or GL_FALSE; comparing it to GL_TRUE turns it into the bool the
  // table holds.
  for (const auto& c : caps) EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.on) << std::hex << c.cap;

  GLint value = 0;
  const struct {
    GLenum name;
    GLint expected;
  } ints[] = {{GL_LINE_SMOOTH_HINT, GL_NICEST},          {GL_POINT_SMOOTH_HINT, GL_NICEST},
              {GL_BLEND_SRC, GL_SRC_ALPHA},              {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
              {GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR},
              {GL_COLOR_MATERIAL_FACE, GL_FRONT_AND_BACK}, {GL_COLOR_MATERIAL_PARAMETER, GL_AMBIENT_AND_DIFFUSE},
              {GL_SHADE_MODEL, GL_SMOOTH},               {GL_DEPTH_FUNC, GL_LESS}};
  for (const auto& i : ints) {
    glGetIntegerv(i.name, &value);
    EXPECT_EQ(value, i.expected) << std::hex << i.name;
  }

  // Light 0's colours: dim grey ambient, bright diffuse and white specular.
  ExpectFloats(GL_LIGHT0, GL_AMBIENT, {0.2f, 0.2f, 0.2f, 1.0f});
  ExpectFloats(GL_LIGHT0, GL_DIFFUSE, {0.9f, 0.9f, 0.9f, 1.0f});
  ExpectFloats(GL_LIGHT0, GL_SPECULAR, {1.0f, 1.0f, 1.0f, 1.0f});
  // Set under the identity model-view matrix: stays in eye coordinates.
  ExpectFloats(GL_LIGHT0, GL_POSITION, {-200.0f, 3000.0f, 500.0f, 1.0f});

  // Only the red and alpha components of the global ambient are checked.
  float model[4] = {};
  glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model);
  EXPECT_FLOAT_EQ(model[0], 0.2f);
  EXPECT_FLOAT_EQ(model[3], 1.0f);
  float material[4] = {};
  // Specular colour and shininess are read for both faces, as each face keeps its own material.
  for (GLenum face : {GL_FRONT, GL_BACK}) {
    glGetMaterialfv(face, GL_SPECULAR, material);
    EXPECT_FLOAT_EQ(material[0], 1.0f);
    glGetMaterialfv(face, GL_SHININESS, material);
    EXPECT_FLOAT_EQ(material[0], 12.0f);
  }

  // Filled with ones before the query, so only a real read-back of zeros passes.
  float clear[4] = {1, 1, 1, 1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  for (float channel : clear) EXPECT_EQ(channel, 0.0f);
  // Depth range and depth clear value are the GL defaults, 0 to 1 and 1; the test checks that init
  // leaves them so.
  double range[2] = {};
  glGetDoublev(GL_DEPTH_RANGE, range);
  EXPECT_EQ(range[0], 0.0);
  EXPECT_EQ(range[1], 1.0);
  double depthClear = 0;
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &depthClear);
  EXPECT_EQ(depthClear, 1.0);
}

TEST_F(ShowGlState, CameraAfterProjectionSetup) {
  GlStateInit();
  // ProjectionSetup must leave the matrix mode at model-view, or later transforms would land on
  // the projection.
  ProjectionSetup();
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);

  // glFrustum(-0.8, 0.8, -0.6, 0.6, 1, 50000) onto the identity.
  float projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  const double n = 1, f = 50000;
  // Column-major glFrustum: 2n/(r-l) = 2/1.6 = 1.25, 2n/(t-b) = 2/1.2 ≈ 1.6667, -(f+n)/(f-n) =
  // -50001/49999 ≈ -1.00004, -2fn/(f-n) ≈ -2.00004, and -1 at element 11; the tolerance scales
  // with each value's size.
  const float expected[16] = {static_cast<float>(2 * n / 1.6), 0, 0, 0, 0, static_cast<float>(2 * n / 1.2), 0, 0,
                              0, 0, static_cast<float>(-(f + n) / (f - n)), -1, 0, 0, static_cast<float>(-2 * f * n / (f - n)), 0};
  for (int i = 0; i < 16; i++) EXPECT_NEAR(projection[i], expected[i], 1e-5 * (1 + std::abs(expected[i]))) << i;

  float modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // i % 5 == 0 picks the diagonal (0, 5, 10, 15); element 14 is the z translation, so the
  // model-view is the identity moved -1.0001 along z, compared exactly.
  for (int i = 0; i < 16; i++) {
    float identity = (i % 5 == 0) ? 1.0f : 0.0f;
    EXPECT_EQ(modelview[i], i == 14 ? -1.0001f : identity) << i;
  }
}

}  // namespace
