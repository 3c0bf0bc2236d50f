// MeshWeld: merges vertices with equal positions, keeping the first of each group.
#include <algorithm>
#include <cstring>

#include "geometry/mesh_ops.h"
#include "platform/platform.h"
#include "shell/alloc.h"

namespace {
// A coordinate's bits with -0 folded onto +0, so that equal floats give equal keys.
uint32_t CoordinateKey(float value) {
  if (value == 0.0f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}
}  // namespace

// Equivalent to comparing each vertex with every earlier one, but sorted: the result is the
// same, in O(V log V), so that large meshes (isosurfaces) weld quickly too.
void MeshWeld(Mesh* source, Mesh* destination, uint32_t flags) {
  uint32_t vertexCount = source->vertexCount;
  const float* positions = source->positions;
  // duplicateOf[i]: the first vertex with i's position (i itself for a first occurrence);
  // newIndex[i]: its index in the destination. order: the vertices sorted by position.
  uint32_t* scratch = static_cast<uint32_t*>(AllocOrDie(size_t{12} * vertexCount + 4));
  uint32_t* duplicateOf = scratch;
  uint32_t* newIndex = scratch + vertexCount;
  uint32_t* order = scratch + 2 * size_t{vertexCount};

  uint32_t sortable = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    duplicateOf[i] = i;
    const float* p = positions + 3 * size_t{i};
    // A NaN coordinate equals nothing, so such a vertex is always kept.
    if (p[0] == p[0] && p[1] == p[1] && p[2] == p[2]) order[sortable++] = i;
  }
  auto less = [positions](uint32_t a, uint32_t b) {
    const float* p = positions + 3 * size_t{a};
    const float* q = positions + 3 * size_t{b};
    for (int k = 0; k < 3; ++k) {
      uint32_t ka = CoordinateKey(p[k]), kb = CoordinateKey(q[k]);
      if (ka != kb) return ka < kb;
    }
    return a < b;
  };
  std::sort(order, order + sortable, less);
  for (uint32_t s = 1; s < sortable; ++s) {
    const float* p = positions + 3 * size_t{order[s]};
    const float* q = positions + 3 * size_t{order[s - 1]};
    if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) duplicateOf[order[s]] = duplicateOf[order[s - 1]];
  }

  uint32_t kept = 0;
  for (uint32_t i = 0; i < vertexCount; ++i)
    if (duplicateOf[i] == i) ++kept;
  uint32_t triangleCount = source->triangleCount;
  MeshAlloc(destination, kept, triangleCount, flags | MeshFlagPositions | MeshFlagIndices);
  bool carryTexCoords = (flags & MeshFlagTexCoords) && source->texCoords;
  uint32_t counter = 0;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    if (duplicateOf[i] != i) {
      newIndex[i] = newIndex[duplicateOf[i]];
      continue;
    }
    newIndex[i] = counter;
    std::memcpy(destination->positions + 3 * size_t{counter}, positions + 3 * size_t{i}, 12);
    if (carryTexCoords)
      std::memcpy(destination->texCoords + 2 * size_t{counter}, source->texCoords + 2 * size_t{i}, 8);
    ++counter;
  }
  for (size_t k = 0; k < 3 * size_t{triangleCount}; ++k)
    destination->indices[k] = newIndex[source->indices[k]];

  PlatformGlobalFree(scratch);
  if (flags & FlagFreeSource) MeshFree(source);
}
