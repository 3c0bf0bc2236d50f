// Mesh operators that keep the index structure simple: subdivide, smooth, merge, unweld, scale,
// and the ping-pong chains built on them.
#include <cstring>

#include "geometry/mesh_ops.h"
#include "geometry/vec3.h"
#include "platform/platform.h"
#include "shell/alloc.h"

void MeshSubdivide(Mesh* source, Mesh* destination, uint32_t flags) {
  uint32_t vertexCount = source->vertexCount;
  uint32_t triangleCount = source->triangleCount;
  // V + 3T vertices: the originals, then three midpoints per triangle. Example: one triangle of 3
  // vertices gives 6 vertices and 4 triangles.
  MeshAlloc(destination, vertexCount + 3 * triangleCount, 4 * triangleCount,
            flags | MeshFlagPositions | MeshFlagIndices);
  bool carryTexCoords = (flags & MeshFlagTexCoords) && source->texCoords;
  const float* p = source->positions;
  const float* uv = source->texCoords;
  float* q = destination->positions;
  float* quv = destination->texCoords;
  if (vertexCount) {
    std::memcpy(q, p, size_t{12} * vertexCount);
    // Texture coordinates use two floats per vertex here.
    if (carryTexCoords) std::memcpy(quv, uv, size_t{8} * vertexCount);
  }
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const uint32_t* c = source->indices + 3 * size_t{t};
    // Triangle t's midpoints take vertices vertexCount + 3t to vertexCount + 3t + 2.
    uint32_t base = vertexCount + 3 * t;
    for (uint32_t k = 0; k < 3; ++k) {
      // Vertex base + k halves the side opposite corner k. Neighbours produce bit-identical
      // copies of a shared midpoint (the sum commutes), which a later weld merges.
      uint32_t a = c[(k + 2) % 3], b = c[(k + 1) % 3];
      float* m = q + 3 * size_t{base + k};
      for (int j = 0; j < 3; ++j) m[j] = (p[3 * size_t{a} + j] + p[3 * size_t{b} + j]) / 2.0f;
      if (carryTexCoords) {
        float* muv = quv + 2 * size_t{base + k};
        for (int j = 0; j < 2; ++j) muv[j] = (uv[2 * size_t{a} + j] + uv[2 * size_t{b} + j]) / 2.0f;
      }
    }
    uint32_t m0 = base, m1 = base + 1, m2 = base + 2;
    // The middle triangle (m0, m1, m2), then one triangle at each corner: (m2, m1, c0), (m2, c1,
    // m0) and (m1, m0, c2). All four keep the winding of the source triangle.
    uint32_t four[12] = {m0, m1, m2, c[0], m2, m1, m2, c[1], m0, m1, m0, c[2]};
    std::memcpy(destination->indices + 12 * size_t{t}, four, sizeof four);
  }
  if (flags & FlagFreeSource) MeshFree(source);
}

void MeshSmooth(Mesh* source, Mesh* destination, uint32_t flags) {
  uint32_t vertexCount = source->vertexCount;
  uint32_t triangleCount = source->triangleCount;
  MeshAlloc(destination, vertexCount, triangleCount, flags | MeshFlagPositions | MeshFlagIndices);
  // The + 4 keeps the request above zero bytes when there are no vertices. The tallies start from
  // zero.
  uint32_t* counts = static_cast<uint32_t*>(AllocOrDie(size_t{4} * vertexCount + 4));
  const float* p = source->positions;
  for (uint32_t t = 0; t < triangleCount; ++t) {
    const uint32_t* c = source->indices + 3 * size_t{t};
    for (uint32_t s = 0; s < 3; ++s) {
      destination->indices[3 * size_t{t} + s] = c[s];
      // Destination positions accumulate sums, starting from the zeroes MeshAlloc left.
      Vec3* sum = Vec3At(destination->positions, c[s]);
      // Each corner adds both other corners, so dividing by 2 × count gives the mean of the
      // opposite-side midpoints. Example: a vertex in 2 triangles sums 4 points and is scaled by
      // 1/4.
      Vec3Add(Vec3At(p, c[(s + 1) % 3]), sum);
      Vec3Add(Vec3At(p, c[(s + 2) % 3]), sum);
      ++counts[c[s]];
    }
  }
  for (uint32_t i = 0; i < vertexCount; ++i) {
    if (counts[i])
      Vec3Scale(Vec3At(destination->positions, i), 0.5f / static_cast<float>(counts[i]));
    else  // no triangle uses it: no neighbours to average, so it stays where it was
      *Vec3At(destination->positions, i) = *Vec3At(p, i);
  }
  // Texture coordinates are copied unchanged; normals are not carried.
  if ((flags & MeshFlagTexCoords) && source->texCoords && vertexCount)
    std::memcpy(destination->texCoords, source->texCoords, size_t{8} * vertexCount);
  PlatformGlobalFree(counts);
  if (flags & FlagFreeSource) MeshFree(source);
}

namespace {
// Copies first's or second's vertices into the merged mesh from vertex offset on.
void MergeVertices(const Mesh* part, Mesh* destination, uint32_t offset, uint32_t flags) {
  uint32_t n = part->vertexCount;
  if (!n) return;
  std::memcpy(destination->positions + 3 * size_t{offset}, part->positions, size_t{12} * n);
  if ((flags & MeshFlagNormals) && part->normals)
    std::memcpy(destination->normals + 3 * size_t{offset}, part->normals, size_t{12} * n);
  if ((flags & MeshFlagTexCoords) && part->texCoords)
    std::memcpy(destination->texCoords + 2 * size_t{offset}, part->texCoords, size_t{8} * n);
}
}  // namespace

void MeshMerge(Mesh* first, Mesh* second, Mesh* destination, uint32_t flags) {
  uint32_t v1 = first->vertexCount, t1 = first->triangleCount;
  MeshAlloc(destination, v1 + second->vertexCount, t1 + second->triangleCount,
            flags | MeshFlagPositions | MeshFlagIndices);
  MergeVertices(first, destination, 0, flags);
  MergeVertices(second, destination, v1, flags);
  if (t1) std::memcpy(destination->indices, first->indices, size_t{12} * t1);
  for (size_t k = 0; k < 3 * size_t{second->triangleCount}; ++k)
    destination->indices[3 * size_t{t1} + k] = second->indices[k] + v1;
  if (flags & FlagFreeSource) {
    MeshFree(first);
    MeshFree(second);
  }
}

void MeshUnweld(Mesh* source, Mesh* destination, uint32_t flags) {
  uint32_t corners = 3 * source->triangleCount;
  MeshAlloc(destination, corners, source->triangleCount, flags | MeshFlagPositions | MeshFlagIndices);
  bool carryNormals = (flags & MeshFlagNormals) && source->normals;
  bool carryTexCoords = (flags & MeshFlagTexCoords) && source->texCoords;
  // Corner k gets vertex k, so triangle t uses vertices 3t to 3t + 2.
  for (uint32_t k = 0; k < corners; ++k) {
    uint32_t i = source->indices[k];
    std::memcpy(destination->positions + 3 * size_t{k}, source->positions + 3 * size_t{i}, 12);
    if (carryNormals)
      std::memcpy(destination->normals + 3 * size_t{k}, source->normals + 3 * size_t{i}, 12);
    if (carryTexCoords)
      std::memcpy(destination->texCoords + 2 * size_t{k}, source->texCoords + 2 * size_t{i}, 8);
    destination->indices[k] = k;
  }
  if (flags & FlagFreeSource) MeshFree(source);
}

// Normals are left untouched.
void MeshScale(Mesh* mesh, float factor) {
  for (uint32_t i = 0; i < mesh->vertexCount; ++i) Vec3Scale(Vec3At(mesh->positions, i), factor);
}

// Each step fills the record the step before it read. That record must be empty by then, as
// FlagFreeSource leaves it.
void MeshSubdivideRepeat(Mesh* a, Mesh* b, uint32_t n, uint32_t flags) {
  for (uint32_t i = 0; i < n; ++i) {
    MeshSubdivide(a, b, flags);
    MeshSubdivide(b, a, flags);
  }
}

void MeshSmoothRepeat(Mesh* a, Mesh* b, uint32_t n, uint32_t flags) {
  for (uint32_t i = 0; i < n; ++i) {
    MeshSmooth(a, b, flags);
    MeshSmooth(b, a, flags);
  }
}

// After 2n subdivisions the mesh is in a. The weld moves it to b, and the smoothing chain starting
// at b ends with the result in b.
void MeshRefine(Mesh* a, Mesh* b, uint32_t n, uint32_t m, uint32_t flags) {
  MeshSubdivideRepeat(a, b, n, flags);
  MeshWeld(a, b, flags);
  MeshSmoothRepeat(b, a, m, flags);
}
