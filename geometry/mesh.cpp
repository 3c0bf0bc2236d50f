// Mesh allocation, release, copy and transform by the current model-view matrix.
#include "geometry/mesh.h"

#include <cstring>

#include "geometry/vec3.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/alloc.h"

void MeshAlloc(Mesh* mesh, uint32_t vertexCount, uint32_t triangleCount, uint32_t flags) {
  mesh->vertexCount = vertexCount;
  mesh->triangleCount = triangleCount;
  // Every per-vertex array gets 12 bytes per vertex, texture coordinates included, though they use
  // only 8.
  size_t vertexBytes = size_t{12} * vertexCount;
  mesh->positions = (flags & MeshFlagPositions) ? static_cast<float*>(AllocOrDie(vertexBytes)) : nullptr;
  mesh->normals = (flags & MeshFlagNormals) ? static_cast<float*>(AllocOrDie(vertexBytes)) : nullptr;
  mesh->texCoords = (flags & MeshFlagTexCoords) ? static_cast<float*>(AllocOrDie(vertexBytes)) : nullptr;
  // Three uint32_t indices make 12 bytes per triangle.
  mesh->indices = (flags & MeshFlagIndices)
                      ? static_cast<uint32_t*>(AllocOrDie(size_t{12} * triangleCount))
                      : nullptr;
}

void MeshFree(Mesh* mesh) {
  PlatformGlobalFree(mesh->positions);
  PlatformGlobalFree(mesh->normals);
  PlatformGlobalFree(mesh->texCoords);
  PlatformGlobalFree(mesh->indices);
  mesh->positions = nullptr;
  mesh->normals = nullptr;
  mesh->texCoords = nullptr;
  mesh->indices = nullptr;
  mesh->vertexCount = 0;
  mesh->triangleCount = 0;
}

void MeshCopy(Mesh* src, Mesh* dst, uint32_t flags) {
  uint32_t vertexCount = src->vertexCount;
  MeshAlloc(dst, vertexCount, src->triangleCount, flags | MeshFlagPositions | MeshFlagIndices);
  // The copies are skipped when a count is zero, so an empty source's arrays are never read.
  if (src->triangleCount) std::memcpy(dst->indices, src->indices, size_t{12} * src->triangleCount);
  if (vertexCount) {
    std::memcpy(dst->positions, src->positions, size_t{12} * vertexCount);
    // Normals and texture coordinates are copied only when flags ask for them and the source has
    // them. Otherwise the destination keeps its zero-filled arrays.
    if ((flags & MeshFlagNormals) && src->normals)
      std::memcpy(dst->normals, src->normals, size_t{12} * vertexCount);
    if ((flags & MeshFlagTexCoords) && src->texCoords)
      std::memcpy(dst->texCoords, src->texCoords, size_t{8} * vertexCount);
  }
  if (flags & FlagFreeSource) MeshFree(src);
}

void MeshTransform(Mesh* src, Mesh* dst, uint32_t flags) {
  // FlagFreeSource is masked off so src still exists for the loop below, which reads its
  // positions. src is released only at the end.
  MeshCopy(src, dst, flags & ~FlagFreeSource);
  // Reads the current model-view matrix into TransformMatrix before the per-vertex loop.
  glGetFloatv(GL_MODELVIEW_MATRIX, TransformMatrix);
  for (uint32_t i = 0; i < src->vertexCount; ++i)
    Vec3Transform(Vec3At(src->positions, i), Vec3At(dst->positions, i));
  if (flags & FlagFreeSource) MeshFree(src);
}
