// Vectors and the Mesh record: face normals, the captured-matrix transform, allocation, copy, release.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh.h"
#include "geometry/vec3.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/geometry/heap_count.h"

namespace {

struct FaceNormalCase {
  const char* name;
  Vec3 a, b, c;
  Vec3 expected;
};

// The expected normals match (b − a) × (c − a) scaled to length 1. In the third case (2, 0, 0) ×
// (0, 0, −3) = (0, 6, 0), of length 6, which gives (0, 1, 0). In the last two cases the cross
// product is zero, so they must give zero rather than NaN from dividing by a zero length.
TEST(FaceNormalTest, UnitNormalOrZeroForDegenerateFaces) {
  const FaceNormalCase cases[] = {
      {"counter-clockwise in xy faces +z", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"reversed winding faces -z", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {"long sides still give a unit normal", {1, 5, 1}, {3, 5, 1}, {1, 5, -2}, {0, 1, 0}},
      {"scaled along x", {0, 0, 0}, {0, 4, 0}, {0, 0, 4}, {1, 0, 0}},
      {"coincident corners", {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, {0, 0, 0}},
      {"collinear corners", {0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {0, 0, 0}},
  };
  for (const auto& test : cases) {
    // Filled with 9s so that a call that wrote nothing for a degenerate face would fail the zero
    // expectations.
    Vec3 out = {9, 9, 9};
    FaceNormal(&test.a, &test.b, &test.c, &out);
    EXPECT_FLOAT_EQ(out.x, test.expected.x) << test.name;
    EXPECT_FLOAT_EQ(out.y, test.expected.y) << test.name;
    EXPECT_FLOAT_EQ(out.z, test.expected.z) << test.name;
    EXPECT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z)) << test.name;
  }
}

TEST(Vec3Test, TransformUsesUpperThreeRowsWithoutDivision) {
  // Column-major: scale x by 2, swap y into z, translate by (10, 20, 30); a fourth row that would
  // change the result if it were used for a division.
  const float m[16] = {2, 0, 0, 7, 0, 0, 1, 7, 0, 1, 0, 7, 10, 20, 30, 7};
  // Vec3Transform reads the global TransformMatrix, so it must be loaded before the call.
  // Column-major, x' = 2·1 + 0·2 + 0·3 + 10 = 12, y' = 0·1 + 0·2 + 1·3 + 20 = 23 and z' = 0·1 +
  // 1·2 + 0·3 + 30 = 32. The fourth row would give w = 49.
  for (int k = 0; k < 16; ++k) TransformMatrix[k] = m[k];
  Vec3 point = {1, 2, 3}, out;
  Vec3Transform(&point, &out);
  EXPECT_EQ(out.x, 12.0f);
  EXPECT_EQ(out.y, 23.0f);
  EXPECT_EQ(out.z, 32.0f);

  Vec3 acc = {1, 1, 1};
  // acc becomes (1, 1, 1) + (1, 2, 3) = (2, 3, 4), and scaling by −0.5 gives (−1, −1.5, −2).
  Vec3Add(&point, &acc);
  Vec3Scale(&acc, -0.5f);
  EXPECT_EQ(acc.x, -1.0f);
  EXPECT_EQ(acc.y, -1.5f);
  EXPECT_EQ(acc.z, -2.0f);
}

// SetUp counts the live heap blocks and TearDown frees a and b before counting again. Each test
// must therefore leave its allocations in a or b or free them itself. MeshFree must also tolerate
// a mesh that was already freed.
class MeshRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart = LiveHeapBlocks(); }
  void TearDown() override {
    MeshFree(&a);
    MeshFree(&b);
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
  }
  Mesh a{}, b{};
  int64_t liveAtStart = 0;
};

// The table reads bit 1 as positions, 4 as texture coordinates and 9 as positions plus indices.
// 0x8F adds bit 2 and the high bit and yields all four arrays.
TEST_F(MeshRecordTest, AllocGivesExactlyTheArraysTheFlagsName) {
  struct Case {
    uint32_t flags;
    bool positions, normals, texCoords, indices;
  } cases[] = {
      {0, false, false, false, false},
      {1, true, false, false, false},
      {4, false, false, true, false},
      {9, true, false, false, true},
      {0x8F, true, true, true, true},  // the free-source bit is not MeshAlloc's business
  };
  for (const auto& test : cases) {
    Mesh mesh{};
    MeshAlloc(&mesh, 5, 3, test.flags);
    EXPECT_EQ(mesh.vertexCount, 5u);
    EXPECT_EQ(mesh.triangleCount, 3u);
    EXPECT_EQ(mesh.positions != nullptr, test.positions) << test.flags;
    EXPECT_EQ(mesh.normals != nullptr, test.normals) << test.flags;
    EXPECT_EQ(mesh.texCoords != nullptr, test.texCoords) << test.flags;
    EXPECT_EQ(mesh.indices != nullptr, test.indices) << test.flags;
    // Every block is zero-filled over 12 bytes per vertex, texture coordinates included (the
    // sanitizer build catches a shorter block).
    for (const float* array : {mesh.positions, mesh.normals, mesh.texCoords}) {
      if (!array) continue;
      // 15 floats are 5 vertices times 3, the full length of a 12-byte-per-vertex block.
      for (int k = 0; k < 15; ++k) EXPECT_EQ(array[k], 0.0f);
    }
    if (mesh.indices) {
      // 9 indices are 3 triangles times 3 corners.
      for (int k = 0; k < 9; ++k) EXPECT_EQ(mesh.indices[k], 0u);
    }
    // The local mesh is not the fixture's, so it is freed here to keep the leak check balanced.
    MeshFree(&mesh);
    EXPECT_TRUE(IsEmpty(mesh));
  }
}

TEST_F(MeshRecordTest, FreeOfAnEmptyMeshChangesNothing) {
  MeshFree(&a);
  EXPECT_TRUE(IsEmpty(a));
}

TEST_F(MeshRecordTest, CopyCarriesOnlyTheAttributesAskedFor) {
  // Three vertices and one triangle, with normals and texture coordinates allocated. Six texture
  // values are 2 per vertex, filling two thirds of the 9-float block.
  MakeMesh(&a, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2}, MeshFlagNormals | MeshFlagTexCoords,
           {0.25f, 0.5f, 0.75f, 1, 0, 0.125f});
  // Distinct nonzero normals, so a copy that left them zeroed would fail.
  for (int k = 0; k < 9; ++k) a.normals[k] = static_cast<float>(k + 1) / 10;

  // Flags 0 copy positions and indices only.
  MeshCopy(&a, &b, 0);  // normals and texture coordinates stay behind
  EXPECT_EQ(Positions(b), Positions(a));
  EXPECT_EQ(Indices(b), Indices(a));
  EXPECT_EQ(b.normals, nullptr);
  EXPECT_EQ(b.texCoords, nullptr);
  MeshFree(&b);

  MeshCopy(&a, &b, MeshFlagNormals | MeshFlagTexCoords);
  EXPECT_EQ(std::vector<float>(b.normals, b.normals + 9), std::vector<float>(a.normals, a.normals + 9));
  EXPECT_EQ(TexCoords(b), TexCoords(a));
  EXPECT_EQ(b.texCoords[6], 0.0f);  // the unused third of the block stays zero
  MeshFree(&b);

  // Asked-for arrays the source lacks come out zero-filled.
  Mesh bare{};
  MakeMesh(&bare, {1, 2, 3}, {0, 0, 0});
  MeshCopy(&bare, &b, MeshFlagNormals | MeshFlagTexCoords);
  ASSERT_NE(b.normals, nullptr);
  ASSERT_NE(b.texCoords, nullptr);
  EXPECT_EQ(b.normals[0], 0.0f);
  EXPECT_EQ(b.texCoords[1], 0.0f);
  // The fixture does not own bare, so it is freed here.
  MeshFree(&bare);
}

TEST_F(MeshRecordTest, CopyWithFreeSourceEmptiesTheSource) {
  MakeMesh(&a, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 1, 0}, MeshFlagNormals);
  // The source is emptied by the copy, so TearDown's MeshFree(&a) has nothing left to release.
  MeshCopy(&a, &b, FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  EXPECT_EQ(Positions(b), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Indices(b), (std::vector<uint32_t>{2, 1, 0}));
}

TEST_F(MeshRecordTest, CopyOfAnEmptyMeshIsEmptyButAllocated) {
  // Whatever MeshCopy allocates for b is released in TearDown, where the block count checks it.
  MeshCopy(&a, &b, 0);
  EXPECT_EQ(b.vertexCount, 0u);
  EXPECT_EQ(b.triangleCount, 0u);
}

}  // namespace
