// The geometry kit against a real OpenGL context: the baked transform, client array state,
// render item state and pixels, drawing order, display lists and the curve camera.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/curve_camera.h"
#include "geometry/mesh_ops.h"
#include "geometry/render.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/numeric.h"
#include "tests/geometry/heap_count.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/glcontext/gl_context.h"
#include "texture/texture.h"

namespace {

// Side of the square framebuffer in pixels. Together with the glOrtho call in SetUp, it makes one
// model-view unit equal to one pixel.
constexpr int kSize = 64;

// Each test gets a fresh context whose projection maps model-view units onto pixels, cleared to
// black. TearDown checks that no GL error was left, frees both meshes and compares the live heap
// block count with the count taken at the start.
class GeometryGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TestGlContextCreate(kSize, kSize));
    // The count is taken after the context exists and compared before it is destroyed, so the
    // context's own blocks are on both sides of the comparison.
    liveAtStart = LiveHeapBlocks();
    // One unit of model-view space is one pixel; (0, 0) is the bottom-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x and y from 0 to 64 fill the viewport. z is clipped to [-1, 1], which keeps the test meshes
    // in z = 0 visible.
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    // This runs before anything is freed, so it reports an error left by the test body itself.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The fixture frees a and b even when a test never filled them or already emptied them, so
    // MeshFree is called on zeroed meshes here.
    MeshFree(&a);
    MeshFree(&b);
    // Where LiveHeapBlocks returns -1, both sides are -1 and the check passes without counting.
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
    TestGlContextDestroy();
  }
  Mesh a{}, b{};
  int64_t liveAtStart = 0;
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// The pixel at (x, y) counted from the bottom-left, as OpenGL counts.
Rgb At(int x, int y) {
  uint8_t rgb[3];
  // The read helper counts rows from the other edge, so y is flipped: y = 0 reads row 63.
  TestGlReadPixel(x, kSize - 1 - y, rgb);
  return {rgb[0], rgb[1], rgb[2]};
}
std::vector<uint8_t> Frame() {
  // 64 * 64 pixels at 3 bytes each gives 12288 bytes of tightly packed RGB.
  std::vector<uint8_t> rgb(kSize * kSize * 3);
  TestGlReadRgb(rgb.data());
  return rgb;
}
bool Enabled(GLenum capability) { return glIsEnabled(capability) == GL_TRUE; }
std::vector<float> Floats(GLenum name, int count) {
  std::vector<float> values(count);
  // The caller must pass at least as many values as the query writes: 16 for a matrix, 4 for a
  // colour.
  glGetFloatv(name, values.data());
  return values;
}

// An 8 x 8 square from (0, 0) to (8, 8) in z = 0, facing +z.
void MakeSquare(Mesh* mesh, uint32_t flags = 0) {
  // The four corners go counter-clockwise from the origin. The six zero indices only size two
  // triangles, and MeshSetQuad overwrites them.
  MakeMesh(mesh, {0, 0, 0, 8, 0, 0, 8, 8, 0, 0, 8, 0}, {0, 0, 0, 0, 0, 0}, flags);
  // Quad slot 0 fills triangles 0 and 1.
  MeshSetQuad(mesh, 0, 0, 1, 2, 3);
}

TEST_F(GeometryGlTest, SetQuadSplitsAlongTheSecondDiagonalKeepingTheWinding) {
  MakeSquare(&a);
  // The diagonal 1-3 gives (0, 1, 3) and (2, 3, 1). Both are counter-clockwise seen from +z, like
  // the quad.
  EXPECT_EQ(Indices(a), (std::vector<uint32_t>{0, 1, 3, 2, 3, 1}));
  MeshDraw(&a);
  // Both halves are drawn: a corner of each.
  EXPECT_EQ(At(1, 1), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(6, 6), (Rgb{255, 255, 255}));
  EXPECT_EQ(At(9, 9), (Rgb{0, 0, 0}));
}

TEST_F(GeometryGlTest, TransformBakesTheModelViewMatrixIntoPositionsOnly) {
  MakeMesh(&a, {1.5f, -2.25f, 3, 0.1f, 0.2f, 0.3f, -7, 8, 9}, {0, 1, 2}, MeshFlagNormals);
  for (int k = 0; k < 9; ++k) a.normals[k] = static_cast<float>(k) / 8;
  // The flags ask for normals to be carried into b.
  MeshTransform(&a, &b, MeshFlagNormals);  // identity: exact copy
  EXPECT_EQ(Positions(b), Positions(a));
  MeshFree(&b);

  glPushMatrix();
  // A quarter turn about x sends (x, y, z) to (x, -z, y). For example, (1.5, -2.25, 3) becomes
  // (1.5, -3, -2.25).
  glRotatef(90, 1, 0, 0);
  MeshTransform(&a, &b, MeshFlagNormals | FlagFreeSource);
  // MeshTransform reads the matrix during the call, so popping afterwards leaves b unchanged.
  glPopMatrix();
  EXPECT_TRUE(IsEmpty(a));
  // (x, y, z) -> (x, -z, y); normals are not rotated.
  const float expected[9] = {1.5f, -3, -2.25f, 0.1f, -0.3f, 0.2f, -7, -9, 8};
  // A tolerance is used because cos(90°) in float is not exactly zero.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(b.positions[k], expected[k], 1e-6f) << k;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(b.normals[k], static_cast<float>(k) / 8) << k;
  EXPECT_EQ(Indices(b), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(GeometryGlTest, DrawEnablesOnlyTheArraysTheMeshHasAndDisablesThemAfter) {
  MakeSquare(&a);
  // Enabled before the draw to show that MeshDraw leaves untouched an array the mesh doesn't have.
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);  // someone else's: a bare mesh leaves it alone
  MeshDraw(&a);
  EXPECT_FALSE(Enabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(Enabled(GL_NORMAL_ARRAY));
  EXPECT_TRUE(Enabled(GL_TEXTURE_COORD_ARRAY));

  MakeSquare(&b, MeshFlagNormals | MeshFlagTexCoords);
  // The normal array is already on here, yet it is off after the draw: the draw turns off each
  // array the mesh has, whatever its state before.
  glEnableClientState(GL_NORMAL_ARRAY);
  MeshDraw(&b);
  EXPECT_FALSE(Enabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(Enabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(Enabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(GeometryGlTest, InitCapturesColourAndMatrixAsAsked) {
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  glTranslatef(3, 4, 5);
  struct Case {
    uint32_t flags;
    bool colour, matrix;
  } cases[] = {{0, false, false}, {RenderFlagColour, true, false}, {RenderFlagMatrix, false, true},
               {RenderFlagCaptureColour, true, false}, {RenderFlagCaptureMatrix, false, true}};
  for (const auto& test : cases) {
    RenderItem item{};
    RenderItemInit(&item, &a, nullptr, test.flags);
    EXPECT_EQ(item.mesh, &a);
    EXPECT_EQ(item.texture, nullptr);
    // ASSERT stops the case before a missing buffer could be read below.
    ASSERT_EQ(item.colour != nullptr, test.colour) << test.flags;
    ASSERT_EQ(item.matrix != nullptr, test.matrix) << test.flags;
    if (item.colour) {
      std::vector<float> expected = test.flags == RenderFlagCaptureColour
                                        ? std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}
                                        : std::vector<float>(4, 0.0f);
      EXPECT_EQ(std::vector<float>(item.colour, item.colour + 4), expected) << test.flags;
    }
    if (item.matrix) {
      // The expected matrix includes the translation by (3, 4, 5) set above.
      std::vector<float> expected = test.flags == RenderFlagCaptureMatrix
                                        ? Floats(GL_MODELVIEW_MATRIX, 16)
                                        : std::vector<float>(16, 0.0f);
      EXPECT_EQ(std::vector<float>(item.matrix, item.matrix + 16), expected) << test.flags;
    }
    RenderItemFree(&item);
    EXPECT_EQ(item.mesh, nullptr);
    EXPECT_EQ(item.colour, nullptr);
    EXPECT_EQ(item.matrix, nullptr);
  }
}

TEST_F(GeometryGlTest, ItemDrawsWhereItsMatrixPutsItAndRestoresTheMatrixOnly) {
  MakeSquare(&a);
  RenderItem item{};
  glTranslatef(40, 20, 0);
  glColor3f(1, 0, 0);
  // Captures the translation by (40, 20) and the colour red.
  RenderItemInit(&item, &a, nullptr, RenderFlagCaptureColour | RenderFlagCaptureMatrix);
  glLoadIdentity();
  glTranslatef(2, 3, 0);  // the item's matrix multiplies onto this
  glColor3f(0, 0, 1);
  // Taken to show that drawing restores the model-view matrix.
  std::vector<float> before = Floats(GL_MODELVIEW_MATRIX, 16);
  RenderItemDraw(&item);
  EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16), before);
  // The draw sets the item's colour and doesn't put the previous blue back.
  EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{1, 0, 0, 1}));  // the item's colour stays
  // The item's matrix lands on the current translation by (2, 3), so the square's corner is at
  // (42, 23). (43, 24) and (49, 30) are inside it; (51, 27) is past its 8-pixel width.
  EXPECT_EQ(At(42 + 1, 23 + 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(42 + 7, 23 + 7), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(42 + 9, 23 + 4), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(1, 1), (Rgb{0, 0, 0}));
  RenderItemFree(&item);
}

TEST_F(GeometryGlTest, TexturedItemBindsItsTextureAndLeavesTexturingOff) {
  // Four RGB texels, all green.
  const uint8_t green[12] = {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0};
  Texture texture{};
  TextureCreate(&texture, 2, 2, TextureFlagRgb | TextureFlagUpload, green, 0, 0, 255);
  // Unbound so that the binding query below can only see what the draw bound.
  glBindTexture(GL_TEXTURE_2D, 0);
  MakeSquare(&a, MeshFlagTexCoords);
  RenderItem item{};
  // White, so that GL's default modulate mode leaves the texel colour unchanged.
  glColor3f(1, 1, 1);
  RenderItemInit(&item, &a, &texture, 0);
  RenderItemDraw(&item);
  // Texturing is on while the item draws (the green pixel shows it) and off afterwards, but the
  // binding stays.
  EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), texture.glName);
  EXPECT_EQ(At(4, 4), (Rgb{0, 255, 0}));
  RenderItemFree(&item);
  TextureFreePixels(&texture);
}

TEST_F(GeometryGlTest, ItemsDrawLastToFirst) {
  MakeSquare(&a);
  RenderItem items[3] = {};
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    glColor3fv(colours[i]);
    RenderItemInit(&items[i], &a, nullptr, RenderFlagCaptureColour);
  }
  // Drawing goes from index 2 down to 0. All three cover the same square, so red, item 0, is what
  // remains.
  RenderItemsDraw(items, 3);
  EXPECT_EQ(At(4, 4), (Rgb{255, 0, 0}));  // item 0 came last
  EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<float>{1, 0, 0, 1}));
  glClear(GL_COLOR_BUFFER_BIT);
  // A count of zero draws nothing.
  RenderItemsDraw(items, 0);
  EXPECT_EQ(At(4, 4), (Rgb{0, 0, 0}));
  for (auto& item : items) RenderItemFree(&item);
}

TEST_F(GeometryGlTest, CompiledListDrawsTheSamePictureAfterItsItemsAreFreed) {
  MakeSquare(&a);
  MakeSquare(&b);
  RenderItem items[2] = {};
  glColor3f(1, 1, 0);
  // Item 0 is yellow at (10, 30). Item 1 is cyan at (30, 10) and scaled by 2 in x, so it covers x
  // 30..46 and y 10..18.
  glTranslatef(10, 30, 0);
  RenderItemInit(&items[0], &a, nullptr, RenderFlagCaptureColour | RenderFlagCaptureMatrix);
  glLoadIdentity();
  glColor3f(0, 1, 1);
  glTranslatef(30, 10, 0);
  glScalef(2, 1, 1);
  RenderItemInit(&items[1], &b, nullptr, RenderFlagCaptureColour | RenderFlagCaptureMatrix);
  glLoadIdentity();
  RenderItemsDraw(items, 2);
  std::vector<uint8_t> direct = Frame();
  // (33, 14) lies only in item 1 and (14, 34) only in item 0.
  EXPECT_EQ(At(33, 14), (Rgb{0, 255, 255}));
  EXPECT_EQ(At(14, 34), (Rgb{255, 255, 0}));

  glClear(GL_COLOR_BUFFER_BIT);
  // FlagFreeSource releases the items into the list. The loop below sees their pointers cleared.
  uint32_t list = RenderItemsCompile(items, 2, FlagFreeSource);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(glIsList(list), GL_TRUE);
  for (const auto& item : items) {
    EXPECT_EQ(item.mesh, nullptr);
    EXPECT_EQ(item.colour, nullptr);
    EXPECT_EQ(item.matrix, nullptr);
  }
  // Compiling records without drawing; the list owns copies of everything it needs.
  EXPECT_EQ(At(33, 14), (Rgb{0, 0, 0}));
  MeshFree(&a);
  MeshFree(&b);
  // Magenta is current when the list is called, yet the frame matches. The list sets each item's
  // colour itself.
  glColor3f(1, 0, 1);
  glCallList(list);
  EXPECT_EQ(Frame(), direct);
  glDeleteLists(list, 1);
}

TEST_F(GeometryGlTest, CurveCameraApplyMultipliesItsViewMatrix) {
  // The eye is at z = 5, looking at the origin. Each curve is given one point.
  const float eye[3] = {0, 0, 5}, target[3] = {0, 0, 0}, up[3] = {0, 1, 5};
  CurveCamera camera{};
  CurveCameraSetCurves(&camera, eye, 1, target, 1, up, 1);
  CurveCameraSetSteps(&camera, 1, 1, 1);
  CurveCameraResetMatrix(&camera);
  CurveCameraPrepare(&camera);
  glTranslatef(1, 0, 0);
  // The expected matrix is the translation by (1, 0, 0) times a view that only moves by -5 in z.
  // An eye on +z looking down -z needs no rotation.
  CurveCameraApply(&camera, 0.5f);
  EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16),
            (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, -5, 1}));
  // Each sample buffer goes back to the platform heap here, so the block count in TearDown
  // balances.
  for (float* samples : camera.samples) PlatformGlobalFree(samples);
}

// The show's gear, built and lit as its scene does, to look at (PNG when QV_TEST_PNG_DIR is set).
TEST_F(GeometryGlTest, LitGearFillsItsDiscAndLeavesTheCornersDark) {
  // Fills CosineTable and SineTable. MakeFan masks its indices with 1023, so a step of 32 picks 32
  // evenly spaced entries.
  TrigTablesBuild();
  MakeFan(&a, 32, CosineTable, SineTable, 32);
  MeshRefine(&a, &b, 1, 0, FlagFreeSource);
  // The refined fan is thickened into a slab 0.5 to each side.
  MeshShell(&b, &a, 0.5f, FlagFreeSource);
  Mesh gear{};
  glPushMatrix();
  // (x, y, z) goes to (x, -z, y), so the fan's +y face turns to +z, towards the camera.
  glRotatef(90, 1, 0, 0);
  MeshTransform(&a, &gear, FlagFreeSource | MeshFlagNormals | MeshFlagTexCoords);
  glPopMatrix();
  // Normals are recomputed from the rotated positions, because MeshTransform copies normals
  // without rotating them.
  MeshNormals(&gear);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The frustum is 1 wide at the near plane. At the distance 4 used below it spans 4 units, wider
  // than the gear, so the corners stay empty.
  glFrustum(-0.5, 0.5, -0.5, 0.5, 1, 20);
  glMatrixMode(GL_MODELVIEW);
  // w = 0 makes the light directional.
  const float light[4] = {0.3f, 0.5f, 1.0f, 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, light);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  // The depth buffer is cleared too, because depth testing is on.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glTranslatef(0, 0, -4);
  glRotatef(30, 1, 1, 0);
  glColor3f(1, 0.8f, 0.3f);
  MeshDraw(&gear);
  if (const char* dir = std::getenv("QV_TEST_PNG_DIR"))
    TestGlWritePng((std::string(dir) + "/lit_gear.png").c_str());
  Rgb centre = At(kSize / 2, kSize / 2);
  // Lit with colour (1, 0.8, 0.3), the centre must carry a clear share of red.
  EXPECT_GT(centre.r, 60);
  EXPECT_EQ(At(1, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(kSize - 2, kSize - 2), (Rgb{0, 0, 0}));
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  MeshFree(&gear);
}

}  // namespace
