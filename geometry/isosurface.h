// Marching-cubes isosurfaces: a power-of-two sample grid and its extraction into a Mesh.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

// One float sample per grid point; point (x, y, z) has index x + (y << bitsX) +
// (z << (bitsX + bitsY)) and lies at (x, y, z) * spacing in the extracted mesh.
struct IsoGrid {
  uint32_t sizeX, sizeY, sizeZ;  // 1 << bits
  uint32_t bitsX, bitsY, bitsZ;
  uint32_t pointCount;
  float* values;            // filled by the caller
  uint8_t* states;          // inside bit per point, then case index per cell
  uint32_t* edgeVertices;   // per point, edges +x, +y, +z: 1 + mesh vertex, 0 for none
};

// IsoExtract flag: the inside is where samples are at or below the threshold.
enum : uint32_t { IsoFlagInvert = 0x01 };

// Cell corners as offsets: 0 (0,0,0), 1 (1,0,0), 2 (1,0,1), 3 (0,0,1), 4-7 the same one step up
// in y. IsoAxisCorner names the corner reached from 0 along +x, +y, +z.
extern const uint8_t IsoAxisCorner[3];
// The twelve cube edges as (corner, axis): the edge leaving that corner along +axis.
extern const uint8_t IsoEdgeTable[12][2];
// Per case (bit k: corner k inside), up to five triangles of edge numbers, zero-padded, and
// their count.
extern const uint8_t IsoCaseTriangles[256][15];
extern const uint8_t IsoCaseTriangleCount[256];

// The eight point indices of the cell whose lowest point is p, in corner order. The result is
// shared static storage, overwritten by the next call.
const uint32_t* IsoCornerIndices(const IsoGrid* grid, uint32_t p);

// Sizes the grid and allocates its zero-filled arrays; the record must hold none.
void IsoGridInit(IsoGrid* grid, uint32_t bitsX, uint32_t bitsY, uint32_t bitsZ);
// Zeroes samples, states and edge vertices for the next fill.
void IsoGridClear(IsoGrid* grid);
// Releases the arrays and empties the record.
void IsoGridFree(IsoGrid* grid);
// Fills the empty mesh with the surface where samples cross threshold, facing out of the region
// above it (at or below with IsoFlagInvert). flags | 9 go to MeshAlloc; FlagFreeSource frees
// the grid. Every triangle allocated is written; edgeVertices must be zero on entry.
void IsoExtract(IsoGrid* grid, Mesh* mesh, float threshold, float spacing, uint32_t flags);
