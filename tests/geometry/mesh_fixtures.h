// Small meshes for the geometry tests and the checks they share: reading arrays back, closedness.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/vec3.h"

// A mesh allocated with flags | 9 and filled from the lists (texture coordinates when given).
inline void MakeMesh(Mesh* mesh, const std::vector<float>& positions,
                     const std::vector<uint32_t>& indices, uint32_t flags = 0,
                     const std::vector<float>& texCoords = {}) {
  uint32_t vertexCount = static_cast<uint32_t>(positions.size() / 3);
  MeshAlloc(mesh, vertexCount, static_cast<uint32_t>(indices.size() / 3), flags | 9);
  if (!positions.empty()) std::memcpy(mesh->positions, positions.data(), positions.size() * 4);
  if (!indices.empty()) std::memcpy(mesh->indices, indices.data(), indices.size() * 4);
  if (!texCoords.empty()) std::memcpy(mesh->texCoords, texCoords.data(), texCoords.size() * 4);
}

inline std::vector<float> Positions(const Mesh& mesh) {
  return std::vector<float>(mesh.positions, mesh.positions + 3 * size_t{mesh.vertexCount});
}
inline std::vector<uint32_t> Indices(const Mesh& mesh) {
  return std::vector<uint32_t>(mesh.indices, mesh.indices + 3 * size_t{mesh.triangleCount});
}
inline std::vector<float> TexCoords(const Mesh& mesh) {
  return std::vector<float>(mesh.texCoords, mesh.texCoords + 2 * size_t{mesh.vertexCount});
}
inline Vec3 Vertex(const Mesh& mesh, uint32_t i) { return *Vec3At(mesh.positions, i); }

inline bool IsEmpty(const Mesh& mesh) {
  return mesh.vertexCount == 0 && mesh.triangleCount == 0 && !mesh.positions && !mesh.normals &&
         !mesh.texCoords && !mesh.indices;
}

// Closed and consistently wound: every directed side (a, b) occurs once and (b, a) once.
// Returns the number of sides that break this (0 for a closed surface).
inline int OpenOrInconsistentSides(const Mesh& mesh) {
  std::map<std::pair<uint32_t, uint32_t>, int> sides;
  for (uint32_t t = 0; t < mesh.triangleCount; ++t)
    for (int s = 0; s < 3; ++s)
      ++sides[{mesh.indices[3 * t + s], mesh.indices[3 * t + (s + 1) % 3]}];
  int bad = 0;
  for (auto& [side, count] : sides) {
    auto reverse = sides.find({side.second, side.first});
    if (count != 1 || reverse == sides.end() || reverse->second != 1) ++bad;
  }
  return bad;
}

// The gear outline: 32 rim vertices on the unit circle in y = 0 and the centre, facing +y.
inline void MakeFan(Mesh* mesh, uint32_t rim, const float* cosines, const float* sines,
                    uint32_t angleStep) {
  MeshAlloc(mesh, rim + 1, rim, 9);
  for (uint32_t i = 0; i < rim; ++i) {
    mesh->positions[3 * i] = cosines[(angleStep * i) & 1023];
    mesh->positions[3 * i + 2] = sines[(angleStep * i) & 1023];
    mesh->indices[3 * i] = rim;
    mesh->indices[3 * i + 1] = (i + 1) % rim;
    mesh->indices[3 * i + 2] = i;
  }
}
