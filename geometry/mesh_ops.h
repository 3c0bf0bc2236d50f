// Mesh topology operators: weld, subdivide, smooth, shell, merge, unweld, scale, and their chains.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// Scratch record of MeshShell, one per triangle side: side s of triangle t is edge 3t + s and
// runs from corner s to corner (s + 1) mod 3.
struct EdgeRecord {
  uint32_t from;
  uint32_t to;
  int32_t boundary;  // 1 while the side has no partner
};

// Each operator reads source and fills the empty destination, allocated with flags | 9.
// MeshFlagTexCoords carries texture coordinates where the operator does; FlagFreeSource
// releases the source at the end.

// Merges vertices whose positions are equal (float equality); the first of each group keeps its
// attributes and kept vertices keep their order.
void MeshWeld(Mesh* source, Mesh* destination, uint32_t flags);
// Splits each triangle into four through unshared side midpoints: V + 3T vertices, 4T triangles.
void MeshSubdivide(Mesh* source, Mesh* destination, uint32_t flags);
// Moves each vertex to the mean over its triangles of the midpoint of the opposite side.
// A vertex that no triangle uses keeps its position.
void MeshSmooth(Mesh* source, Mesh* destination, uint32_t flags);
// Thickens an open surface into a closed slab: a top copy raised by thickness, a bottom copy
// mirrored through y = 0, and a wall of four triangles fanned around the midpoint of each open
// side. A side used by two or more triangles counts as inner and gets no wall.
void MeshShell(Mesh* source, Mesh* destination, float thickness, uint32_t flags);
// first's vertices and triangles, then second's with indices moved past first's vertices.
void MeshMerge(Mesh* first, Mesh* second, Mesh* destination, uint32_t flags);
// Gives every triangle corner a vertex of its own.
void MeshUnweld(Mesh* source, Mesh* destination, uint32_t flags);
// Multiplies every position by factor, in place.
void MeshScale(Mesh* mesh, float factor);

// n times a -> b -> a; the result is in a.
void MeshSubdivideRepeat(Mesh* a, Mesh* b, uint32_t n, uint32_t flags);
// n times a -> b -> a smoothing; the result is in a.
void MeshSmoothRepeat(Mesh* a, Mesh* b, uint32_t n, uint32_t flags);
// 2n subdivisions, a weld and 2m smoothing passes; the result is in b.
void MeshRefine(Mesh* a, Mesh* b, uint32_t n, uint32_t m, uint32_t flags);
