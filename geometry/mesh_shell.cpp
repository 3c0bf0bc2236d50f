// MeshShell: thickens an open surface into a closed slab with walls along its open sides.
#include <algorithm>

#include "geometry/mesh_ops.h"
#include "platform/platform.h"
#include "shell/alloc.h"

namespace {
uint64_t SideKey(const EdgeRecord& edge) {
  uint32_t low = std::min(edge.from, edge.to), high = std::max(edge.from, edge.to);
  return (uint64_t{low} << 32) | high;
}
}  // namespace

void MeshShell(Mesh* source, Mesh* destination, float thickness, uint32_t flags) {
  uint32_t vertexCount = source->vertexCount;
  uint32_t triangleCount = source->triangleCount;
  uint32_t edgeCount = 3 * triangleCount;
  EdgeRecord* edges = static_cast<EdgeRecord*>(AllocOrDie(sizeof(EdgeRecord) * size_t{edgeCount} + 4));
  // Edge numbers sorted by side, then the boundary list (both edgeCount entries at most).
  uint32_t* order = static_cast<uint32_t*>(AllocOrDie(size_t{8} * edgeCount + 4));
  uint32_t* boundaryList = order + edgeCount;

  for (uint32_t e = 0; e < edgeCount; ++e) {
    uint32_t t = e / 3, s = e % 3;
    edges[e].from = source->indices[3 * t + s];
    edges[e].to = source->indices[3 * t + (s + 1) % 3];
    edges[e].boundary = 1;
    order[e] = e;
  }
  // A side is open exactly when no other side joins the same two vertices, either way round.
  // Sorting finds the partners without comparing every pair.
  std::sort(order, order + edgeCount, [edges](uint32_t a, uint32_t b) {
    uint64_t ka = SideKey(edges[a]), kb = SideKey(edges[b]);
    return ka != kb ? ka < kb : a < b;
  });
  for (uint32_t s = 1; s < edgeCount; ++s) {
    if (SideKey(edges[order[s]]) == SideKey(edges[order[s - 1]])) {
      edges[order[s]].boundary = 0;
      edges[order[s - 1]].boundary = 0;
    }
  }
  uint32_t boundaryCount = 0;
  for (uint32_t e = 0; e < edgeCount; ++e)
    if (edges[e].boundary) boundaryList[boundaryCount++] = e;

  MeshAlloc(destination, 2 * vertexCount + boundaryCount, 2 * triangleCount + 4 * boundaryCount,
            flags | MeshFlagPositions | MeshFlagIndices);
  const float* from = source->positions;
  float* to = destination->positions;
  bool carryTexCoords = (flags & MeshFlagTexCoords) && source->texCoords;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    float x = from[3 * i], y = from[3 * i + 1], z = from[3 * i + 2];
    float* top = to + 6 * size_t{i};
    top[0] = x;
    top[1] = y + thickness;
    top[2] = z;
    top[3] = x;
    top[4] = -y - thickness;  // the top copy mirrored through y = 0
    top[5] = z;
    if (carryTexCoords) {
      float* uv = destination->texCoords + 4 * size_t{i};
      uv[0] = uv[2] = source->texCoords[2 * i];
      uv[1] = uv[3] = source->texCoords[2 * i + 1];
    }
  }
  for (uint32_t k = 0; k < boundaryCount; ++k) {
    const EdgeRecord& edge = edges[boundaryList[k]];
    float* m = to + 3 * (2 * size_t{vertexCount} + k);
    for (int c = 0; c < 3; ++c) m[c] = (from[3 * edge.from + c] + from[3 * edge.to + c]) / 2.0f;
  }

  uint32_t* out = destination->indices;
  for (uint32_t j = 0; j < triangleCount; ++j) {
    uint32_t p = source->indices[3 * j], q = source->indices[3 * j + 1], r = source->indices[3 * j + 2];
    uint32_t* top = out + 6 * size_t{j};
    top[0] = 2 * p;
    top[1] = 2 * q;
    top[2] = 2 * r;
    top[3] = 2 * r + 1;  // reversed, so the bottom faces the other way
    top[4] = 2 * q + 1;
    top[5] = 2 * p + 1;
  }
  for (uint32_t k = 0; k < boundaryCount; ++k) {
    const EdgeRecord& edge = edges[boundaryList[k]];
    uint32_t a = edge.from, c = edge.to, m = 2 * vertexCount + k;
    uint32_t wall[12] = {m, 2 * c, 2 * a,     m, 2 * a,     2 * a + 1,
                         m, 2 * a + 1, 2 * c + 1, m, 2 * c + 1, 2 * c};
    uint32_t* base = out + 3 * (2 * size_t{triangleCount} + 4 * k);
    for (int n = 0; n < 12; ++n) base[n] = wall[n];
  }

  PlatformGlobalFree(edges);
  PlatformGlobalFree(order);
  if (flags & FlagFreeSource) MeshFree(source);
}
