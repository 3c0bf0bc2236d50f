// Mesh operators on meshes small enough to work out by hand, plus the weld and the shell's side
// pairing against their plain pairwise definitions on random meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "geometry/mesh_ops.h"
#include "shell/numeric.h"
#include "tests/geometry/mesh_fixtures.h"
#include "tests/geometry/heap_count.h"

namespace {

// Each test can use three meshes. All three are freed in TearDown before the heap block count is
// compared.
class MeshOpsTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart = LiveHeapBlocks(); }
  void TearDown() override {
    MeshFree(&a);
    MeshFree(&b);
    MeshFree(&c);
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
  }
  Mesh a{}, b{}, c{};
  int64_t liveAtStart = 0;
};

using Floats = std::vector<float>;
using Indexes = std::vector<uint32_t>;

// --- Weld -------------------------------------------------------------------------------------

TEST_F(MeshOpsTest, WeldMergesEqualPositionsKeepingFirstOccurrences) {
  struct Case {
    const char* name;
    Floats positions;
    Indexes indices;
    Floats expectedPositions;
    Indexes expectedIndices;
  } cases[] = {
      {"nothing repeated", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0},
       {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 2, 1, 0}},
      {"second triangle reuses two corners",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 5, 5, 5}, {0, 1, 2, 3, 4, 5},
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {0, 1, 2, 1, 0, 3}},
      {"all at one point", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 2, 1},
       {2, 2, 2}, {0, 0, 0, 0, 0, 0}},
      {"vertex 0 is found like any other", {7, 0, 0, 1, 1, 1, 7, 0, 0}, {2, 1, 0},
       {7, 0, 0, 1, 1, 1}, {0, 1, 0}},
      {"minus zero equals zero", {0, 0, 0, -0.0f, 0, -0.0f, 1, 0, 0}, {1, 2, 0}, {0, 0, 0, 1, 0, 0},
       {0, 1, 0}},
  };
  // FlagFreeSource empties a, so the next case's MakeMesh starts from an empty mesh.
  for (auto& test : cases) {
    MakeMesh(&a, test.positions, test.indices);
    MeshWeld(&a, &b, FlagFreeSource);
    EXPECT_TRUE(IsEmpty(a)) << test.name;
    EXPECT_EQ(Positions(b), test.expectedPositions) << test.name;
    EXPECT_EQ(Indices(b), test.expectedIndices) << test.name;
    MeshFree(&b);
  }
}

TEST_F(MeshOpsTest, WeldKeepsNanVerticesApartAndFirstTexCoords) {
  // Vertices 0 and 1 are both NaN and stay apart. Vertices 2 and 3 are equal and merge, so indices
  // (0, 1, 2, 3, 2, 1) become (0, 1, 2, 2, 2, 1). Each welded vertex keeps the texture coordinates
  // of its first occurrence.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MakeMesh(&a, {nan, 0, 0, nan, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 2, 1}, MeshFlagTexCoords,
           {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  // Without FlagFreeSource, a is kept and the fixture frees it.
  MeshWeld(&a, &b, MeshFlagTexCoords);
  ASSERT_EQ(b.vertexCount, 3u);  // a NaN equals nothing, not even another NaN
  EXPECT_EQ(Indices(b), (Indexes{0, 1, 2, 2, 2, 1}));
  EXPECT_EQ(TexCoords(b), (Floats{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
}

// The weld as defined: each vertex against every earlier one.
void ReferenceWeld(const Mesh& source, Floats* positions, Indexes* indices) {
  // newIndex maps each source vertex to its welded index.
  std::vector<uint32_t> newIndex(source.vertexCount);
  positions->clear();
  uint32_t counter = 0;
  for (uint32_t i = 0; i < source.vertexCount; ++i) {
    const float* p = source.positions + 3 * i;
    uint32_t j = 0;
    // Looks for the first earlier vertex with equal coordinates. NaN compares unequal, and -0
    // equals 0.
    for (; j < i; ++j) {
      const float* q = source.positions + 3 * j;
      if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) break;
    }
    if (j < i) {
      // Vertex j is earlier, so its index was already assigned.
      newIndex[i] = newIndex[j];
    } else {
      newIndex[i] = counter++;
      positions->insert(positions->end(), p, p + 3);
    }
  }
  indices->clear();
  for (uint32_t k = 0; k < 3 * source.triangleCount; ++k) indices->push_back(newIndex[source.indices[k]]);
}

TEST_F(MeshOpsTest, WeldMatchesPairwiseDefinitionOnRandomMeshes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Even rounds draw only from 0, -0 and 1. Odd rounds also use -1, 0.5 and NaN.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, nan};
  std::mt19937 random(12345);
  for (int round = 0; round < 50; ++round) {
    // At least one vertex, so that random() % vertexCount below is defined. The triangle count may
    // be 0.
    uint32_t vertexCount = 1 + random() % 60, triangleCount = random() % 40;
    Floats positions(3 * vertexCount);
    for (float& p : positions) p = values[random() % (round % 2 ? 6 : 3)];
    Indexes indices(3 * triangleCount);
    for (uint32_t& i : indices) i = random() % vertexCount;
    MakeMesh(&a, positions, indices);
    Floats expectedPositions;
    Indexes expectedIndices;
    ReferenceWeld(a, &expectedPositions, &expectedIndices);
    MeshWeld(&a, &b, FlagFreeSource);
    ASSERT_EQ(b.vertexCount * 3, expectedPositions.size()) << "round " << round;
    for (size_t k = 0; k < expectedPositions.size(); ++k) {
      // NaN never equals itself, so matching NaNs are accepted through isnan.
      bool bothNan = std::isnan(b.positions[k]) && std::isnan(expectedPositions[k]);
      ASSERT_TRUE(bothNan || b.positions[k] == expectedPositions[k]) << "round " << round;
    }
    ASSERT_EQ(Indices(b), expectedIndices) << "round " << round;
    MeshFree(&b);
  }
}

// --- Subdivide --------------------------------------------------------------------------------

TEST_F(MeshOpsTest, SubdivideSplitsATriangleIntoFourWithTheSameWinding) {
  // A right triangle with legs of 4 in z = 0, wound to face +z.
  MakeMesh(&a, {0, 0, 0, 4, 0, 0, 0, 4, 0}, {0, 1, 2}, MeshFlagTexCoords, {0, 0, 1, 0, 0, 1});
  MeshSubdivide(&a, &b, MeshFlagTexCoords | FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  // The middle triangle (3, 4, 5) comes first, then the corner triangles at 0, 1 and 2.
  EXPECT_EQ(Indices(b), (Indexes{3, 4, 5, 0, 5, 4, 5, 1, 3, 4, 3, 2}));
  // Vertex 3 halves side 1-2, vertex 4 side 2-0, vertex 5 side 0-1.
  EXPECT_EQ(Positions(b), (Floats{0, 0, 0, 4, 0, 0, 0, 4, 0, 2, 2, 0, 0, 2, 0, 2, 0, 0}));
  // Each midpoint's texture coordinates are the average of its side's two ends.
  EXPECT_EQ(TexCoords(b), (Floats{0, 0, 1, 0, 0, 1, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0}));
  for (uint32_t t = 0; t < 4; ++t) {
    Vec3 n;
    FaceNormal(Vec3At(b.positions, b.indices[3 * t]), Vec3At(b.positions, b.indices[3 * t + 1]),
               Vec3At(b.positions, b.indices[3 * t + 2]), &n);
    // Each of the four faces keeps the source's +z facing.
    EXPECT_EQ(n.z, 1.0f) << "triangle " << t;
  }
}

TEST_F(MeshOpsTest, SubdivideThenWeldSharesTheMidpointOfACommonSide) {
  // Two triangles over the side 1-2, with coordinates whose sums round.
  MakeMesh(&a, {0.1f, 0.7f, 0, 1.3f, 0.2f, 0, 0.3f, 1.9f, 0, 1.7f, 1.1f, 0}, {0, 1, 2, 2, 1, 3});
  MeshSubdivide(&a, &b, FlagFreeSource);
  // 4 corners plus 3 midpoints per triangle gives 10, with the midpoint of the shared side
  // computed twice.
  EXPECT_EQ(b.vertexCount, 10u);
  MeshWeld(&b, &c, FlagFreeSource);
  // The two midpoints of side 1-2 are computed from opposite directions. Welding down to 9
  // vertices shows they come out bit-identical.
  EXPECT_EQ(c.vertexCount, 9u);
  // Inside, every half-side meets its twin; only the 8 halves of the outer border stay open.
  EXPECT_EQ(OpenOrInconsistentSides(c), 8);
}

// --- Smooth -----------------------------------------------------------------------------------

TEST_F(MeshOpsTest, SmoothMovesAFanCentreToTheMeanOfItsRing) {
  // Centre 0 off-centre, a closed ring of four around it; vertex 5 is used by no triangle.
  MakeMesh(&a, {0.5f, 0.25f, 3, 1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0, 9, 9, 9},
           {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}, MeshFlagTexCoords,
           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // Without FlagFreeSource, a stays so its indices and texture coordinates can be compared.
  MeshSmooth(&a, &b, MeshFlagTexCoords);
  Vec3 centre = Vertex(b, 0);
  // The centre is in all four triangles. The midpoints of its opposite sides average to the ring's
  // mean: ((1+2+1+0)/4, (0+1+2+1)/4, 0) = (1, 1, 0).
  EXPECT_FLOAT_EQ(centre.x, 1.0f);
  EXPECT_FLOAT_EQ(centre.y, 1.0f);
  EXPECT_FLOAT_EQ(centre.z, 0.0f);
  // Rim vertex 1 is in triangles (0,1,2) and (0,4,1): mean of the midpoints of 2-0 and 0-4.
  Vec3 rim = Vertex(b, 1);
  EXPECT_FLOAT_EQ(rim.x, (0.5f + 2 + 0.5f + 0) / 4);
  EXPECT_FLOAT_EQ(rim.y, (0.25f + 1 + 0.25f + 1) / 4);
  EXPECT_FLOAT_EQ(rim.z, (3 + 0 + 3 + 0) / 4.0f);
  Vec3 unused = Vertex(b, 5);
  // A vertex no triangle uses keeps its position.
  EXPECT_EQ(unused.x, 9.0f);
  EXPECT_EQ(unused.y, 9.0f);
  EXPECT_EQ(unused.z, 9.0f);
  EXPECT_EQ(Indices(b), Indices(a));
  EXPECT_EQ(TexCoords(b), TexCoords(a));
}

TEST_F(MeshOpsTest, SmoothRepeatRunsTwoPassesPerRoundAndEndsInTheFirstMesh) {
  // A triangle: one pass sends each corner to the midpoint of the opposite side, so the
  // triangle turns half round and shrinks to half; two passes give a quarter-size copy.
  MakeMesh(&a, {0, 0, 0, 4, 0, 0, 0, 4, 0}, {0, 1, 2});
  // One round is two passes, a to b and then b back to a. That leaves b empty and the result in a.
  // First pass: (2, 2, 0), (0, 2, 0), (2, 0, 0). Second pass: (1, 1, 0), (2, 1, 0), (1, 2, 0).
  MeshSmoothRepeat(&a, &b, 1, FlagFreeSource);
  EXPECT_TRUE(IsEmpty(b));
  EXPECT_EQ(Positions(a), (Floats{1, 1, 0, 2, 1, 0, 1, 2, 0}));
}

// --- Shell ------------------------------------------------------------------------------------

TEST_F(MeshOpsTest, ShellOfOneTriangleIsAClosedOutwardSlab) {
  // The triangle lies in y = 0. Its normal, (0, 0, 2) × (2, 0, 0) = (0, 4, 0), points to +y.
  MakeMesh(&a, {0, 0, 0, 0, 0, 2, 2, 0, 0}, {0, 1, 2}, MeshFlagTexCoords, {0.5f, 1, 0, 0.25f, 1, 1});
  MeshShell(&a, &b, 0.5f, MeshFlagTexCoords | FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  ASSERT_EQ(b.vertexCount, 9u);
  ASSERT_EQ(b.triangleCount, 14u);
  // Vertex 2i is corner i moved +0.5 along the face normal and 2i+1 is it moved -0.5. Then come
  // the three midpoints of sides 0-1, 1-2 and 2-0. That makes 9 vertices, and 2 + 4 * 3 = 14
  // triangles.
  EXPECT_EQ(Positions(b), (Floats{0, 0.5f, 0, 0, -0.5f, 0, 0, 0.5f, 2, 0, -0.5f, 2, 2, 0.5f, 0,
                                  2, -0.5f, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0}));
  // Both copies of a corner keep its texture coordinates; the midpoints get zeros.
  EXPECT_EQ(TexCoords(b), (Floats{0.5f, 1, 0.5f, 1, 0, 0.25f, 0, 0.25f, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Indices(b), (Indexes{0, 2, 4, 5, 3, 1,       // top, bottom
                                 6, 2, 0, 6, 0, 1, 6, 1, 3, 6, 3, 2,    // side 0-1
                                 7, 4, 2, 7, 2, 3, 7, 3, 5, 7, 5, 4,    // side 1-2
                                 8, 0, 4, 8, 4, 5, 8, 5, 1, 8, 1, 0}));  // side 2-0
  // The walls fan around their midpoints, which no top or bottom side uses: the slab is closed
  // except for the midpoint fans, whose spokes pair up among themselves.
  EXPECT_EQ(OpenOrInconsistentSides(b), 0);
  // Every face points away from the slab's centre.
  Vec3 centre = {2.0f / 3, 0, 2.0f / 3};
  for (uint32_t t = 0; t < b.triangleCount; ++t) {
    Vec3 p = Vertex(b, b.indices[3 * t]), q = Vertex(b, b.indices[3 * t + 1]), r = Vertex(b, b.indices[3 * t + 2]);
    Vec3 n;
    FaceNormal(&p, &q, &r, &n);
    // centre.y is 0, so the y term drops it.
    float out = n.x * (p.x + q.x + r.x - 3 * centre.x) + n.y * (p.y + q.y + r.y) + n.z * (p.z + q.z + r.z - 3 * centre.z);
    EXPECT_GT(out, 0.0f) << "triangle " << t;
  }
}

TEST_F(MeshOpsTest, ShellShapesByThicknessAndOpenness) {
  struct Case {
    const char* name;
    Floats positions;
    Indexes indices;
    float thickness;
    uint32_t vertices, triangles;
  } cases[] = {
      // A tetrahedron has no open side: two copies, no walls.
      {"closed surface", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, 0.5f, 8, 8},
      {"two triangles, one shared side", {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1}, {0, 1, 2, 2, 1, 3}, 0.25f, 12, 20},
      {"zero thickness", {0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 2}, 0.0f, 9, 14},
      // Three triangles on the side 0-1: it counts as inner (no wall); the six other sides are
      // open.
      {"side shared three ways", {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, -1, 0}, {0, 1, 2, 1, 0, 3, 0, 1, 4}, 0.5f, 16, 30},
  };
  for (auto& test : cases) {
    MakeMesh(&a, test.positions, test.indices);
    MeshShell(&a, &b, test.thickness, FlagFreeSource);
    EXPECT_EQ(b.vertexCount, test.vertices) << test.name;
    EXPECT_EQ(b.triangleCount, test.triangles) << test.name;
    for (uint32_t k = 0; k < 3 * b.triangleCount; ++k) ASSERT_LT(b.indices[k], b.vertexCount) << test.name;
    if (test.thickness == 0.0f) {
      // With zero thickness both copies stay in the source plane y = 0.
      for (uint32_t i = 0; i < b.vertexCount; ++i) EXPECT_EQ(Vertex(b, i).y, 0.0f) << test.name;
    }
    MeshFree(&b);
  }
}

// The pairing as defined: each side against every earlier one, either way round.
std::vector<int> ReferenceBoundary(const Indexes& indices) {
  // Side e runs from corner e to the next corner of the same triangle. For example, e = 5 goes to
  // index 3 + 0 = 3.
  size_t edgeCount = indices.size();
  std::vector<uint32_t> from(edgeCount), to(edgeCount);
  for (size_t e = 0; e < edgeCount; ++e) {
    from[e] = indices[e];
    to[e] = indices[e - e % 3 + (e % 3 + 1) % 3];
  }
  std::vector<int> boundary(edgeCount, 1);
  for (size_t e = 0; e < edgeCount; ++e)
    for (size_t f = 0; f < e; ++f)
      if ((from[f] == from[e] && to[f] == to[e]) || (from[f] == to[e] && to[f] == from[e])) {
        boundary[e] = boundary[f] = 0;
        break;
      }
  return boundary;
}

TEST_F(MeshOpsTest, ShellPairsSidesLikeThePairwiseDefinition) {
  std::mt19937 random(777);
  for (int round = 0; round < 40; ++round) {
    // Few vertices and coordinates 0..4 force repeated and degenerate sides.
    uint32_t vertexCount = 2 + random() % 8, triangleCount = 1 + random() % 12;
    Floats positions(3 * vertexCount);
    for (float& p : positions) p = static_cast<float>(random() % 5);
    Indexes indices(3 * triangleCount);
    for (uint32_t& i : indices) i = random() % vertexCount;
    std::vector<int> boundary = ReferenceBoundary(indices);
    Indexes expectedWalls;  // the open sides' (from, to) in edge order
    for (size_t e = 0; e < boundary.size(); ++e)
      if (boundary[e]) expectedWalls.insert(expectedWalls.end(), {indices[e], indices[e - e % 3 + (e % 3 + 1) % 3]});
    MakeMesh(&a, positions, indices);
    MeshShell(&a, &b, 1.0f, FlagFreeSource);
    uint32_t open = static_cast<uint32_t>(expectedWalls.size() / 2);
    // Each open side adds one midpoint vertex and a fan of four wall triangles.
    ASSERT_EQ(b.vertexCount, 2 * vertexCount + open) << "round " << round;
    ASSERT_EQ(b.triangleCount, 2 * triangleCount + 4 * open) << "round " << round;
    for (uint32_t k = 0; k < open; ++k) {
      // base: (m, 2c, 2a) names the side's two ends.
      const uint32_t* wall = b.indices + 3 * (2 * triangleCount + 4 * k);
      ASSERT_EQ(wall[0], 2 * vertexCount + k);
      ASSERT_EQ(wall[2], 2 * expectedWalls[2 * k]) << "round " << round;
      ASSERT_EQ(wall[1], 2 * expectedWalls[2 * k + 1]) << "round " << round;
    }
    MeshFree(&b);
  }
}

// --- Merge, unweld, scale ---------------------------------------------------------------------

TEST_F(MeshOpsTest, MergeOffsetsTheSecondMeshAndZeroFillsMissingAttributes) {
  MakeMesh(&a, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {0, 1, 2}, MeshFlagNormals);
  for (int k = 0; k < 9; ++k) a.normals[k] = 1.0f;
  MakeMesh(&b, {4, 4, 4, 5, 5, 5}, {1, 0, 1}, MeshFlagTexCoords, {0.5f, 0.5f, 0.25f, 0.75f});
  // a has normals and b has texture coordinates. Merging with both flags zero-fills each attribute
  // where the source mesh lacks it.
  MeshMerge(&a, &b, &c, MeshFlagNormals | MeshFlagTexCoords | FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  EXPECT_TRUE(IsEmpty(b));
  EXPECT_EQ(Positions(c), (Floats{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}));
  // b's indices are offset by a's 3 vertices: (1, 0, 1) becomes (4, 3, 4).
  EXPECT_EQ(Indices(c), (Indexes{0, 1, 2, 4, 3, 4}));
  EXPECT_EQ(std::vector<float>(c.normals, c.normals + 15),
            (Floats{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TexCoords(c), (Floats{0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.25f, 0.75f}));
}

TEST_F(MeshOpsTest, UnweldGivesEveryCornerItsOwnVertex) {
  MakeMesh(&a, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 2, 1, 0}, MeshFlagNormals | MeshFlagTexCoords,
           {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  for (int k = 0; k < 9; ++k) a.normals[k] = static_cast<float>(k);
  // Corner k of triangle t becomes vertex 3t + k and copies all attributes of the vertex it used.
  // The second triangle used (2, 1, 0).
  MeshUnweld(&a, &b, MeshFlagNormals | MeshFlagTexCoords);
  EXPECT_EQ(Indices(b), (Indexes{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Positions(b), (Floats{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(std::vector<float>(b.normals, b.normals + 18),
            (Floats{0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(TexCoords(b), (Floats{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.5f, 0.6f, 0.3f, 0.4f, 0.1f, 0.2f}));
}

TEST_F(MeshOpsTest, ScaleMultipliesPositionsInPlace) {
  MakeMesh(&a, {1, -2, 0.5f, 0, 0, 4}, {}, MeshFlagTexCoords, {0.5f, 0.5f, 1, 1});
  // Texture coordinates are left alone. The empty index list makes a mesh with no triangles.
  MeshScale(&a, -2.0f);
  EXPECT_EQ(Positions(a), (Floats{-2, 4, -1, 0, 0, -8}));
  EXPECT_EQ(TexCoords(a), (Floats{0.5f, 0.5f, 1, 1}));
}

// --- Chains -----------------------------------------------------------------------------------

TEST_F(MeshOpsTest, RefineOfTheGearFanSubdividesTwiceAndWelds) {
  TrigTablesBuild();
  // 33 vertices and 32 triangles.
  MakeFan(&a, 32, CosineTable, SineTable, 32);
  MeshRefine(&a, &b, 1, 0, FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  // Each subdivision of a welded surface adds one vertex per side: 33 + 64 = 97, + 224 = 321.
  EXPECT_EQ(b.vertexCount, 321u);
  // Two subdivisions into four: 32 × 4 × 4 = 512.
  EXPECT_EQ(b.triangleCount, 512u);
  // Welded: the only open sides are the 128 pieces of the rim.
  MeshShell(&b, &c, 0.5f, FlagFreeSource);
  // The rim's 32 sides, split twice into 4 pieces each, give 128 open sides.
  EXPECT_EQ(c.vertexCount, 2 * 321u + 128);
  EXPECT_EQ(c.triangleCount, 2 * 512u + 4 * 128);
  EXPECT_EQ(OpenOrInconsistentSides(c), 0);
}

TEST_F(MeshOpsTest, RefineWithoutSubdivisionIsOneWeldAndSmoothingEndsInTheSecondMesh) {
  // Vertices 0 and 3 are equal, so the weld maps the second triangle (3, 2, 1) to (0, 2, 1).
  MakeMesh(&a, {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0}, {0, 1, 2, 3, 2, 1});
  MeshRefine(&a, &b, 0, 0, FlagFreeSource);
  EXPECT_EQ(b.vertexCount, 3u);
  EXPECT_EQ(Indices(b), (Indexes{0, 1, 2, 0, 2, 1}));
  MeshFree(&b);

  MakeMesh(&a, {0, 0, 0, 4, 0, 0, 0, 4, 0}, {0, 1, 2});
  // No subdivision and one smoothing round leave the result in b. The positions match the two-pass
  // result of the repeat test.
  MeshRefine(&a, &b, 0, 1, FlagFreeSource);
  EXPECT_TRUE(IsEmpty(a));
  EXPECT_EQ(Positions(b), (Floats{1, 1, 0, 2, 1, 0, 1, 2, 0}));
}

}  // namespace
