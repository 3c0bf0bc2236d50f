// Vertex normals: the plain mean of the unit normals of the faces around each vertex.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/render.h"
#include "tests/geometry/heap_count.h"
#include "tests/geometry/mesh_fixtures.h"

namespace {

class MeshNormalsTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart = LiveHeapBlocks(); }
  void TearDown() override {
    MeshFree(&mesh);
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
  }
  Vec3 Normal(uint32_t i) const { return *Vec3At(mesh.normals, i); }
  Mesh mesh{};
  int64_t liveAtStart = 0;
};

TEST_F(MeshNormalsTest, FlatMeshFacingUpGivesUnitUpNormals) {
  // Two triangles of different sizes in y = 0, both facing +y; stale normals are overwritten.
  MakeMesh(&mesh, {0, 0, 0, 0, 0, 1, 1, 0, 0, 5, 0, 5}, {0, 1, 2, 2, 1, 3}, MeshFlagNormals);
  for (int k = 0; k < 12; ++k) mesh.normals[k] = 7.0f;
  MeshNormals(&mesh);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Normal(i).x, 0.0f) << i;
    EXPECT_EQ(Normal(i).y, 1.0f) << i;
    EXPECT_EQ(Normal(i).z, 0.0f) << i;
  }
}

TEST_F(MeshNormalsTest, CreaseAveragesWithoutRenormalising) {
  // A floor facing +y and a wall facing -z meeting at a right angle along the x axis
  // (vertices 0 and 1).
  MakeMesh(&mesh, {0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 1, 2, 1, 0, 3}, MeshFlagNormals);
  MeshNormals(&mesh);
  for (uint32_t i : {0u, 1u}) {
    EXPECT_FLOAT_EQ(Normal(i).y, 0.5f) << i;
    EXPECT_FLOAT_EQ(Normal(i).z, -0.5f) << i;
    EXPECT_NEAR(std::sqrt(Normal(i).y * Normal(i).y + Normal(i).z * Normal(i).z), 1 / std::sqrt(2.0f), 1e-6f);
  }
  EXPECT_EQ(Normal(2).y, 1.0f);
  EXPECT_EQ(Normal(3).z, -1.0f);
}

TEST_F(MeshNormalsTest, DegenerateFacesCountAndUnusedVerticesStayZero) {
  // Vertex 0 is in one good face (+z) and one collinear face: mean (0, 0, 0.5). Vertex 4 is in
  // no face: zero, not NaN.
  MakeMesh(&mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 9, 9, 9}, {0, 1, 2, 0, 1, 3}, MeshFlagNormals);
  MeshNormals(&mesh);
  EXPECT_FLOAT_EQ(Normal(0).z, 0.5f);
  EXPECT_FLOAT_EQ(Normal(2).z, 1.0f);
  EXPECT_EQ(Normal(3).z, 0.0f);
  Vec3 unused = Normal(4);
  EXPECT_EQ(unused.x, 0.0f);
  EXPECT_EQ(unused.y, 0.0f);
  EXPECT_EQ(unused.z, 0.0f);
}

TEST_F(MeshNormalsTest, RibbonQuadsKeepTheirWinding) {
  // A strip of two quads over a double row, as the ribbons build it, in z = 0 facing +z.
  MakeMesh(&mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0},
           std::vector<uint32_t>(12, 0), MeshFlagNormals);
  for (uint32_t j = 0; j < 2; ++j) MeshSetQuad(&mesh, 2 * j, 2 * j, 2 * j + 1, 2 * j + 3, 2 * j + 2);
  EXPECT_EQ(Indices(mesh), (std::vector<uint32_t>{0, 1, 2, 3, 2, 1, 2, 3, 4, 5, 4, 3}));
  MeshNormals(&mesh);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Normal(i).z, 1.0f) << i;
}

}  // namespace
