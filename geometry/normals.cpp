// Quad indices and per-vertex normals averaged from the faces.
#include "geometry/render.h"
#include "geometry/vec3.h"
#include "platform/platform.h"
#include "shell/alloc.h"

void MeshSetQuad(Mesh* mesh, uint32_t t, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t* out = mesh->indices + 3 * size_t{t};
  out[0] = a;
  out[1] = b;
  out[2] = d;
  out[3] = c;
  out[4] = d;
  out[5] = b;
}

void MeshNormals(Mesh* mesh) {
  uint32_t vertexCount = mesh->vertexCount;
  uint32_t* counts = static_cast<uint32_t*>(AllocOrDie(size_t{4} * vertexCount + 4));
  for (size_t k = 0; k < 3 * size_t{vertexCount}; ++k) mesh->normals[k] = 0.0f;
  for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
    const uint32_t* c = mesh->indices + 3 * size_t{t};
    Vec3 n;
    FaceNormal(Vec3At(mesh->positions, c[0]), Vec3At(mesh->positions, c[1]),
               Vec3At(mesh->positions, c[2]), &n);
    for (int s = 0; s < 3; ++s) {
      Vec3Add(&n, Vec3At(mesh->normals, c[s]));
      ++counts[c[s]];
    }
  }
  // An unused vertex has nothing to average and keeps the zero normal instead of 0 * (1/0).
  for (uint32_t i = 0; i < vertexCount; ++i)
    if (counts[i]) Vec3Scale(Vec3At(mesh->normals, i), 1.0f / static_cast<float>(counts[i]));
  PlatformGlobalFree(counts);
}
