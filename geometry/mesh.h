// The indexed triangle mesh record, its flag word, and allocation, release, copy and transform.
#pragma once
#include <cstdint>

// Indexed triangles; a zero-filled record is an empty mesh. Triangle (a, b, c) faces where
// (b - a) x (c - a) points.
struct Mesh {
  uint32_t vertexCount;
  float* positions;   // x, y, z per vertex
  float* normals;     // x, y, z per vertex
  float* texCoords;   // u, v per vertex (the block holds 3 floats per vertex)
  uint32_t triangleCount;
  uint32_t* indices;  // three per triangle
};

// The mesh flag word: which arrays a result gets, and whether the source is released.
enum : uint32_t {
  MeshFlagPositions = 0x01,
  MeshFlagNormals = 0x02,
  MeshFlagTexCoords = 0x04,
  MeshFlagIndices = 0x08,
};
#ifndef QV_FLAG_FREE_SOURCE_DEFINED
#define QV_FLAG_FREE_SOURCE_DEFINED
// Shared with the texture kit: release the source when the operation is done.
constexpr uint32_t FlagFreeSource = 0x80;
#endif

// Stores both counts and allocates the zero-filled arrays that flag bits 1, 2, 4, 8 ask for
// (12 bytes per vertex or per triangle); the others become null. The record must hold no
// arrays of its own.
void MeshAlloc(Mesh* mesh, uint32_t vertexCount, uint32_t triangleCount, uint32_t flags);
// Releases the four arrays and leaves the record empty.
void MeshFree(Mesh* mesh);
// dst = src with positions and indices, and normals or texture coordinates when flags ask for
// them (zero when src lacks them).
void MeshCopy(Mesh* src, Mesh* dst, uint32_t flags);
// As MeshCopy, with every position passed through the current OpenGL model-view matrix.
// Normals and texture coordinates are copied unchanged.
void MeshTransform(Mesh* src, Mesh* dst, uint32_t flags);
