// Marching cubes: the case table against the rules it must obey, and extraction on grids whose
// surfaces can be worked out: one hot point, a crossing at a sample, a sphere, random blobs.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>

#include "geometry/isosurface.h"
#include "tests/geometry/heap_count.h"
#include "tests/geometry/mesh_fixtures.h"

namespace {

// Corner k of a unit cell as (dx, dy, dz).
const int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                           {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};

// The two corners an edge joins, from the (corner, axis) table.
std::array<int, 2> EdgeCorners(int e) {
  // An IsoEdgeTable row gives a start corner and an axis from 0 to 2. The end is the corner one
  // step along that axis; for example, corner 0 on axis 0 gives (1, 0, 0), which is corner 1.
  int from = IsoEdgeTable[e][0], axis = IsoEdgeTable[e][1];
  int to[3] = {kCorner[from][0], kCorner[from][1], kCorner[from][2]};
  ++to[axis];
  for (int k = 0; k < 8; ++k)
    if (kCorner[k][0] == to[0] && kCorner[k][1] == to[1] && kCorner[k][2] == to[2]) return {from, k};
  // -1 when the step leaves the unit cell, that is when the start corner is already at 1 on that
  // axis.
  return {from, -1};
}

// The table checks place each edge's vertex at the edge's midpoint.
Vec3 EdgeMidpoint(int e) {
  auto [a, b] = EdgeCorners(e);
  return {(kCorner[a][0] + kCorner[b][0]) / 2.0f, (kCorner[a][1] + kCorner[b][1]) / 2.0f,
          (kCorner[a][2] + kCorner[b][2]) / 2.0f};
}

TEST(IsoTablesTest, CornersAndEdgesFollowTheCellNumbering) {
  const int joins[12][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}, {4, 5}, {5, 6},
                            {7, 6}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int e = 0; e < 12; ++e) {
    auto corners = EdgeCorners(e);
    EXPECT_EQ(corners[0], joins[e][0]) << "edge " << e;
    EXPECT_EQ(corners[1], joins[e][1]) << "edge " << e;
  }
  // IsoAxisCorner holds the corner one step from corner 0 along x, y and z. By kCorner these are
  // corners 1, 4 and 3.
  EXPECT_EQ(IsoAxisCorner[0], 1);
  EXPECT_EQ(IsoAxisCorner[1], 4);
  EXPECT_EQ(IsoAxisCorner[2], 3);

  IsoGrid grid{};
  // Bits 2, 3 and 1 give point index x + (y << 2) + (z << 5).
  IsoGridInit(&grid, 2, 3, 1);  // 4 x 8 x 2: slice of 32 points
  const uint32_t* corners = IsoCornerIndices(&grid, 5);
  // Point 5 is (1, 1, 0). Adding 1 for +x, 32 for +z and 4 for +y gives the corners in kCorner
  // order: 5, 6, 38, 37, 9, 10, 42, 41.
  const uint32_t expected[8] = {5, 6, 38, 37, 9, 10, 42, 41};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(corners[k], expected[k]) << "corner " << k;
  IsoGridFree(&grid);
}

TEST(IsoTablesTest, EveryCaseCutsExactlyItsCrossingEdgesFacingOutwards) {
  // Bit k of case c set means corner k is inside.
  for (int c = 0; c < 256; ++c) {
    int count = IsoCaseTriangleCount[c];
    // The rows hold 15 entries, room for 5 triangles.
    ASSERT_LE(count, 5) << "case " << c;
    std::set<int> crossing, used;
    for (int e = 0; e < 12; ++e) {
      auto [a, b] = EdgeCorners(e);
      // An edge crosses the surface when its two ends differ in their case bits.
      if (((c >> a) & 1) != ((c >> b) & 1)) crossing.insert(e);
    }
    // Slots after the last triangle must be zero.
    for (int k = 3 * count; k < 15; ++k) EXPECT_EQ(IsoCaseTriangles[c][k], 0) << "case " << c;
    for (int t = 0; t < count; ++t) {
      const uint8_t* tri = IsoCaseTriangles[c] + 3 * t;
      Vec3 p[3];
      for (int s = 0; s < 3; ++s) {
        ASSERT_LT(tri[s], 12) << "case " << c;
        used.insert(tri[s]);
        p[s] = EdgeMidpoint(tri[s]);
      }
      Vec3 n;
      FaceNormal(&p[0], &p[1], &p[2], &n);
      // Along each of its three edges, the normal must not point back into the inside; along
      // at least one it points clearly out.
      float total = 0;
      for (int s = 0; s < 3; ++s) {
        auto [a, b] = EdgeCorners(tri[s]);
        // The inside end is the one whose bit is set.
        int inside = ((c >> a) & 1) ? a : b, outside = inside == a ? b : a;
        float along = n.x * (kCorner[outside][0] - kCorner[inside][0]) +
                      n.y * (kCorner[outside][1] - kCorner[inside][1]) +
                      n.z * (kCorner[outside][2] - kCorner[inside][2]);
        EXPECT_GE(along, 0.0f) << "case " << c << " triangle " << t;
        total += along;
      }
      EXPECT_GT(total, 0.0f) << "case " << c << " triangle " << t;
    }
    // The triangles use every crossing edge and no other edge.
    EXPECT_EQ(used, crossing) << "case " << c;
  }
}

TEST(IsoTablesTest, PinnedRowsMatch) {
  // Fixed expected rows. Case 254 is the complement of case 1 and has the same edges in reverse
  // winding.
  const std::map<int, std::vector<int>> pinned = {
      {1, {0, 8, 3}},
      {2, {0, 1, 9}},
      {3, {1, 8, 3, 9, 8, 1}},
      {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
      {233, {9, 10, 7, 9, 7, 4, 10, 2, 7, 8, 7, 0, 2, 0, 7}},
      {254, {0, 3, 8}},
  };
  for (auto& [c, row] : pinned) {
    ASSERT_EQ(IsoCaseTriangleCount[c] * 3u, row.size()) << "case " << c;
    for (size_t k = 0; k < row.size(); ++k) EXPECT_EQ(IsoCaseTriangles[c][k], row[k]) << "case " << c;
  }
  // Cases with every corner outside or every corner inside produce no triangles.
  EXPECT_EQ(IsoCaseTriangleCount[0], 0);
  EXPECT_EQ(IsoCaseTriangleCount[255], 0);
}

// Two cells sharing a face see the same four corners there; the surface closes only if both
// cut that face along the same segments. So a row's open sides on each cube face must depend
// on the face's corners alone.
TEST(IsoTablesTest, OpenSidesOnACubeFaceDependOnlyOnThatFace) {
  // The cube's six faces as quadruples of corners.
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 3, 7, 4},
                           {1, 2, 6, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}};
  // Maps (face, 4-bit corner pattern) to the open sides first seen for it.
  std::map<std::pair<int, int>, std::set<std::pair<int, int>>> seen;  // (face, pattern) -> sides
  for (int c = 0; c < 256; ++c) {
    std::map<std::pair<int, int>, int> sides;
    for (int t = 0; t < IsoCaseTriangleCount[c]; ++t)
      for (int s = 0; s < 3; ++s) {
        int a = IsoCaseTriangles[c][3 * t + s], b = IsoCaseTriangles[c][3 * t + (s + 1) % 3];
        // Sides are keyed as unordered pairs of edge numbers and counted over the case's
        // triangles.
        ++sides[{std::min(a, b), std::max(a, b)}];
      }
    for (int f = 0; f < 6; ++f) {
      std::set<int> faceEdges;
      for (int e = 0; e < 12; ++e) {
        auto [a, b] = EdgeCorners(e);
        int on = 0;
        // An edge lies on face f when both of its ends are among the face's corners.
        for (int k : faces[f]) on += (k == a) + (k == b);
        if (on == 2) faceEdges.insert(e);
      }
      std::set<std::pair<int, int>> open;
      for (auto& [side, count] : sides) {
        // No side may be shared by more than two triangles in one cell.
        EXPECT_LE(count, 2) << "case " << c;
        // A side used once, with both ends on edges of this face, is left open for the
        // neighbouring cell to close.
        if (count == 1 && faceEdges.count(side.first) && faceEdges.count(side.second)) open.insert(side);
      }
      int pattern = 0;
      // Bit k of the pattern is the case bit of the face's k-th corner.
      for (int k = 0; k < 4; ++k) pattern |= ((c >> faces[f][k]) & 1) << k;
      // emplace keeps the first entry, so every later case with the same face pattern is compared
      // against it.
      auto [entry, fresh] = seen.emplace(std::make_pair(f, pattern), open);
      EXPECT_EQ(entry->second, open) << "case " << c << " face " << f;
    }
  }
}

// Each test's mesh and grid are freed in TearDown, then the heap block count is checked against
// the count at the start.
class IsoExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart = LiveHeapBlocks(); }
  void TearDown() override {
    MeshFree(&mesh);
    IsoGridFree(&grid);
    EXPECT_EQ(LiveHeapBlocks(), liveAtStart) << "blocks leaked";
  }
  float& Value(uint32_t x, uint32_t y, uint32_t z) {
    // Points are stored x fastest: index x + (y << bitsX) + (z << (bitsX + bitsY)).
    return grid.values[x + (y << grid.bitsX) + (z << (grid.bitsX + grid.bitsY))];
  }
  IsoGrid grid{};
  Mesh mesh{};
  int64_t liveAtStart = 0;
};

// Triangles that are well formed and as many as allocated: no zero-filled surplus.
void ExpectEveryTriangleWritten(const Mesh& mesh) {
  for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
    const uint32_t* c = mesh.indices + 3 * t;
    ASSERT_LT(c[0], mesh.vertexCount);
    ASSERT_LT(c[1], mesh.vertexCount);
    ASSERT_LT(c[2], mesh.vertexCount);
    // An unwritten triangle left zero-filled reads (0, 0, 0) and fails this assertion.
    ASSERT_TRUE(c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) << "triangle " << t;
  }
}

TEST_F(IsoExtractTest, UniformGridsGiveAnEmptyMesh) {
  // Covers grids with every point below the threshold and grids with every point above it.
  for (float value : {-1.0f, 1.0f}) {
    IsoGridInit(&grid, 3, 3, 3);
    for (uint32_t n = 0; n < grid.pointCount; ++n) grid.values[n] = value;
    // FlagFreeSource releases the grid's values and zeroes its point count, as checked below.
    IsoExtract(&grid, &mesh, 0.0f, 1.0f, FlagFreeSource);
    EXPECT_EQ(grid.values, nullptr);
    EXPECT_EQ(grid.pointCount, 0u);
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    MeshFree(&mesh);
  }
}

TEST_F(IsoExtractTest, OneHotPointIsWrappedInEightTrianglesFacingAway) {
  // The second pass adds IsoFlagInvert, which reverses the facing checked below.
  for (uint32_t flags : {0u, uint32_t{IsoFlagInvert}}) {
    IsoGridInit(&grid, 3, 3, 3);
    // One point with value 1 in an 8 x 8 x 8 grid of zeros.
    Value(3, 2, 4) = 1.0f;
    // The threshold 0.25 sits a quarter of the way from a cold 0 to the hot 1. The 0.5 scales grid
    // steps to positions, so the hot point (3, 2, 4) sits at (1.5, 1, 2).
    IsoExtract(&grid, &mesh, 0.25f, 0.5f, flags);
    // The six edges from the hot point to its neighbours cross the surface; their vertices form an
    // octahedron of eight faces.
    ASSERT_EQ(mesh.vertexCount, 6u);
    ASSERT_EQ(mesh.triangleCount, 8u);
    ExpectEveryTriangleWritten(mesh);
    // Each crossing lies a quarter of the way from the cold neighbour, 0.75 from the hot point.
    std::set<std::array<float, 3>> vertices, expected = {
        {2.25f * 0.5f, 1.0f, 2.0f}, {3.75f * 0.5f, 1.0f, 2.0f}, {1.5f, 1.25f * 0.5f, 2.0f},
        {1.5f, 2.75f * 0.5f, 2.0f}, {1.5f, 1.0f, 3.25f * 0.5f}, {1.5f, 1.0f, 4.75f * 0.5f}};
    for (uint32_t i = 0; i < 6; ++i) vertices.insert({Vertex(mesh, i).x, Vertex(mesh, i).y, Vertex(mesh, i).z});
    EXPECT_EQ(vertices, expected);
    Vec3 hot = {1.5f, 1.0f, 2.0f};
    for (uint32_t t = 0; t < 8; ++t) {
      Vec3 p = Vertex(mesh, mesh.indices[3 * t]), q = Vertex(mesh, mesh.indices[3 * t + 1]),
           r = Vertex(mesh, mesh.indices[3 * t + 2]);
      Vec3 n;
      FaceNormal(&p, &q, &r, &n);
      // The normal is dotted with the offset from the hot point: a positive result means the face
      // points away from it.
      float away = n.x * (p.x - hot.x) + n.y * (p.y - hot.y) + n.z * (p.z - hot.z);
      if (flags & IsoFlagInvert) {
        EXPECT_LT(away, 0.0f) << "inverted: faces the point";
      } else {
        EXPECT_GT(away, 0.0f);
      }
    }
    EXPECT_EQ(OpenOrInconsistentSides(mesh), 0);
    MeshFree(&mesh);
    IsoGridFree(&grid);
  }
}

TEST_F(IsoExtractTest, CrossingAtASampleLiesOnThatPoint) {
  IsoGridInit(&grid, 3, 3, 3);
  // With threshold 1 and scale 2, the crossing on this edge is at the point (2, 3, 3), which
  // scales to (4, 6, 6).
  Value(3, 3, 3) = 2.0f;
  Value(2, 3, 3) = 1.0f;  // exactly the threshold: outside, and the crossing sits right here
  // Normals and texture coordinates are requested, so both arrays must exist.
  IsoExtract(&grid, &mesh, 1.0f, 2.0f, MeshFlagNormals | MeshFlagTexCoords);
  ASSERT_NE(mesh.normals, nullptr);
  ASSERT_NE(mesh.texCoords, nullptr);
  bool found = false;
  for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
    Vec3 v = Vertex(mesh, i);
    found |= v.x == 4.0f && v.y == 6.0f && v.z == 6.0f;
  }
  EXPECT_TRUE(found);
  ExpectEveryTriangleWritten(mesh);
}

TEST_F(IsoExtractTest, TwoPointAxisEmitsNoTriangles) {
  // With 2 points in x there is one layer of cells, which is also the last one. It yields no
  // triangles, while the crossings still make vertices.
  IsoGridInit(&grid, 1, 3, 3);  // 2 x 8 x 8
  Value(1, 3, 3) = 1.0f;
  Value(0, 4, 4) = 1.0f;
  IsoExtract(&grid, &mesh, 0.5f, 1.0f, 0);
  EXPECT_GT(mesh.vertexCount, 0u);
  EXPECT_EQ(mesh.triangleCount, 0u);
}

TEST_F(IsoExtractTest, SurfaceOnTheLastLayerAllocatesOnlyWrittenTriangles) {
  IsoGridInit(&grid, 2, 2, 2);  // 4 x 4 x 4: triangles come from cells 0..1 per axis
  Value(1, 1, 1) = 1.0f;
  // Point 1 is wrapped by the eight triangles of its inner cells. Point 3 borders only last-layer
  // cells and adds vertices but no triangles, so exactly 8 triangles must be written.
  Value(3, 1, 1) = 1.0f;  // touches only the last layer of cells
  IsoExtract(&grid, &mesh, 0.5f, 1.0f, 0);
  EXPECT_EQ(mesh.triangleCount, 8u);
  ExpectEveryTriangleWritten(mesh);
}

TEST_F(IsoExtractTest, SphereIsClosedAndFacesOutward) {
  for (uint32_t flags : {0u, uint32_t{IsoFlagInvert}}) {
    // 16 points per axis. The value is positive inside a sphere of radius 5.2 around (7.3, 7.3,
    // 7.3), and the scale 1 keeps positions in grid units.
    IsoGridInit(&grid, 4, 4, 4);
    const float centre = 7.3f, radius = 5.2f;
    for (uint32_t z = 0; z < 16; ++z)
      for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
          float dx = x - centre, dy = y - centre, dz = z - centre;
          Value(x, y, z) = radius * radius - (dx * dx + dy * dy + dz * dz);
        }
    IsoExtract(&grid, &mesh, 0.0f, 1.0f, flags | FlagFreeSource);
    ASSERT_GT(mesh.triangleCount, 300u);
    ExpectEveryTriangleWritten(mesh);
    EXPECT_EQ(OpenOrInconsistentSides(mesh), 0);
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
      Vec3 v = Vertex(mesh, i);
      float d = std::sqrt((v.x - centre) * (v.x - centre) + (v.y - centre) * (v.y - centre) +
                          (v.z - centre) * (v.z - centre));
      // Each crossing is interpolated along a grid edge, and must lie within 0.1 of the true
      // sphere.
      ASSERT_NEAR(d, radius, 0.1f) << "vertex " << i;
    }
    int outward = 0;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
      Vec3 p = Vertex(mesh, mesh.indices[3 * t]), q = Vertex(mesh, mesh.indices[3 * t + 1]),
           r = Vertex(mesh, mesh.indices[3 * t + 2]);
      Vec3 n;
      FaceNormal(&p, &q, &r, &n);
      // The normal is dotted with three times the centroid's offset from the centre; only the sign
      // matters.
      float along = n.x * (p.x + q.x + r.x - 3 * centre) + n.y * (p.y + q.y + r.y - 3 * centre) +
                    n.z * (p.z + q.z + r.z - 3 * centre);
      outward += along > 0;
    }
    // Uninverted, every face points outward; inverted, none does.
    EXPECT_EQ(outward, flags ? 0 : static_cast<int>(mesh.triangleCount));
    MeshFree(&mesh);
  }
}

// Random blobs exercise every case, ambiguous faces included, across neighbouring cells.
TEST_F(IsoExtractTest, RandomBlobsAreClosed) {
  // A fixed seed makes every run see the same blobs.
  std::mt19937 random(2024);
  for (int round = 0; round < 20; ++round) {
    IsoGridInit(&grid, 3, 3, 3);
    // Only points 1..5 get values, from 0 to 1.98. The outer layers stay 0, below the threshold 1.
    for (uint32_t z = 1; z < 6; ++z)
      for (uint32_t y = 1; y < 6; ++y)
        for (uint32_t x = 1; x < 6; ++x) Value(x, y, z) = static_cast<float>(random() % 100) / 50.0f;
    // Odd rounds add flag bit 1.
    IsoExtract(&grid, &mesh, 1.0f, 1.0f, (round & 1) | FlagFreeSource);
    ExpectEveryTriangleWritten(mesh);
    // The blobs keep off the outer layers, so their surface closes also when inverted.
    EXPECT_EQ(OpenOrInconsistentSides(mesh), 0) << "round " << round;
    MeshFree(&mesh);
  }
}

TEST_F(IsoExtractTest, ClearZeroesAGridForReuse) {
  IsoGridInit(&grid, 3, 3, 3);
  Value(3, 3, 3) = 1.0f;
  IsoExtract(&grid, &mesh, 0.5f, 1.0f, 0);
  MeshFree(&mesh);
  // Values, states and the three edge-vertex slots of every point must all read zero afterwards.
  IsoGridClear(&grid);
  for (uint32_t n = 0; n < grid.pointCount; ++n) {
    ASSERT_EQ(grid.values[n], 0.0f);
    ASSERT_EQ(grid.states[n], 0);
    ASSERT_EQ(grid.edgeVertices[3 * n] | grid.edgeVertices[3 * n + 1] | grid.edgeVertices[3 * n + 2], 0u);
  }
  // A different single hot point must give the same 6 vertices and 8 triangles as on a fresh grid.
  Value(4, 3, 3) = 1.0f;
  IsoExtract(&grid, &mesh, 0.5f, 1.0f, 0);
  EXPECT_EQ(mesh.vertexCount, 6u);
  EXPECT_EQ(mesh.triangleCount, 8u);
}

}  // namespace
