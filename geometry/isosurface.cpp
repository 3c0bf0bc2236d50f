// Marching-cubes extraction of a sample grid into a welded triangle mesh.
#include "geometry/isosurface.h"

#include <cstring>

#include "platform/platform.h"
#include "shell/alloc.h"

const uint8_t IsoAxisCorner[3] = {1, 4, 3};

const uint8_t IsoEdgeTable[12][2] = {
    {0, 0}, {1, 2}, {3, 0}, {0, 2},  // lower face ring
    {4, 0}, {5, 2}, {7, 0}, {4, 2},  // upper face ring
    {0, 1}, {1, 1}, {2, 1}, {3, 1},  // uprights
};

namespace {
uint32_t CornerStorage[8];

// Offsets of the eight corners from the cell's lowest point.
void CornerOffsets(const IsoGrid* grid, uint32_t offsets[8]) {
  uint32_t row = grid->sizeX, slice = grid->sizeX * grid->sizeY;
  uint32_t table[8] = {0, 1, slice + 1, slice, row, row + 1, slice + row + 1, slice + row};
  std::memcpy(offsets, table, sizeof table);
}
}  // namespace

const uint32_t* IsoCornerIndices(const IsoGrid* grid, uint32_t p) {
  uint32_t offsets[8];
  CornerOffsets(grid, offsets);
  for (int k = 0; k < 8; ++k) CornerStorage[k] = p + offsets[k];
  return CornerStorage;
}

void IsoGridInit(IsoGrid* grid, uint32_t bitsX, uint32_t bitsY, uint32_t bitsZ) {
  grid->bitsX = bitsX;
  grid->bitsY = bitsY;
  grid->bitsZ = bitsZ;
  grid->sizeX = 1u << bitsX;
  grid->sizeY = 1u << bitsY;
  grid->sizeZ = 1u << bitsZ;
  grid->pointCount = 1u << (bitsX + bitsY + bitsZ);
  grid->values = static_cast<float*>(AllocOrDie(size_t{4} * grid->pointCount));
  grid->states = static_cast<uint8_t*>(AllocOrDie(grid->pointCount));
  grid->edgeVertices = static_cast<uint32_t*>(AllocOrDie(size_t{12} * grid->pointCount));
}

void IsoGridClear(IsoGrid* grid) {
  std::memset(grid->values, 0, size_t{4} * grid->pointCount);
  std::memset(grid->states, 0, grid->pointCount);
  std::memset(grid->edgeVertices, 0, size_t{12} * grid->pointCount);
}

void IsoGridFree(IsoGrid* grid) {
  PlatformGlobalFree(grid->values);
  PlatformGlobalFree(grid->states);
  PlatformGlobalFree(grid->edgeVertices);
  *grid = IsoGrid{};
}

void IsoExtract(IsoGrid* grid, Mesh* mesh, float threshold, float spacing, uint32_t flags) {
  const uint32_t sizeX = grid->sizeX, sizeY = grid->sizeY, sizeZ = grid->sizeZ;
  const uint32_t shiftY = grid->bitsX, shiftZ = grid->bitsX + grid->bitsY;
  const float* values = grid->values;
  uint8_t* states = grid->states;
  uint32_t* edgeVertices = grid->edgeVertices;
  uint32_t offsets[8];
  CornerOffsets(grid, offsets);
  const uint32_t axisOffset[3] = {offsets[1], offsets[4], offsets[3]};

  const uint8_t invert = (flags & IsoFlagInvert) ? 1 : 0;
  for (uint32_t n = 0; n < grid->pointCount; ++n)
    states[n] = static_cast<uint8_t>((values[n] > threshold ? 1 : 0) ^ invert);

  // Counting pass: number the crossing edges and turn each cell's lowest point into its case.
  // Triangles are counted only for the cells the triangle pass visits, so every triangle
  // allocated is written.
  uint32_t vertexCount = 0, triangleCount = 0;
  for (uint32_t z = 0; z + 1 < sizeZ; ++z) {
    for (uint32_t y = 0; y + 1 < sizeY; ++y) {
      for (uint32_t x = 0; x + 1 < sizeX; ++x) {
        uint32_t p = x + (y << shiftY) + (z << shiftZ);
        uint8_t inside = states[p];
        for (int axis = 0; axis < 3; ++axis)
          if (states[p + axisOffset[axis]] != inside) edgeVertices[3 * size_t{p} + axis] = ++vertexCount;
        // Every corner read here lies above p and still holds its plain inside bit.
        uint32_t cell = inside;
        for (int k = 1; k < 8; ++k) cell |= uint32_t{states[p + offsets[k]]} << k;
        states[p] = static_cast<uint8_t>(cell);
        if (x + 2 < sizeX && y + 2 < sizeY && z + 2 < sizeZ) triangleCount += IsoCaseTriangleCount[cell];
      }
    }
  }

  MeshAlloc(mesh, vertexCount, triangleCount, flags | MeshFlagPositions | MeshFlagIndices);

  // Position pass: each crossing vertex at the linear crossing along its edge.
  for (uint32_t z = 0; z + 1 < sizeZ; ++z) {
    for (uint32_t y = 0; y + 1 < sizeY; ++y) {
      for (uint32_t x = 0; x + 1 < sizeX; ++x) {
        uint32_t p = x + (y << shiftY) + (z << shiftZ);
        for (int axis = 0; axis < 3; ++axis) {
          uint32_t stored = edgeVertices[3 * size_t{p} + axis];
          if (!stored) continue;
          float d = values[p + axisOffset[axis]] - values[p];
          float f = d != 0.0f ? (threshold - values[p]) / d : 0.0f;
          float grid3[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
          grid3[axis] += f;
          float* out = mesh->positions + 3 * size_t{stored - 1};
          out[0] = grid3[0] * spacing;
          out[1] = grid3[1] * spacing;
          out[2] = grid3[2] * spacing;
        }
      }
    }
  }

  // Triangle pass, one cell fewer per axis: the far faces of the last layer start at points the
  // counting pass does not number.
  uint32_t* out = mesh->indices;
  for (uint32_t z = 0; z + 2 < sizeZ; ++z) {
    for (uint32_t y = 0; y + 2 < sizeY; ++y) {
      for (uint32_t x = 0; x + 2 < sizeX; ++x) {
        uint32_t p = x + (y << shiftY) + (z << shiftZ);
        uint8_t cell = states[p];
        const uint8_t* row = IsoCaseTriangles[cell];
        for (int e = 0; e < 3 * IsoCaseTriangleCount[cell]; ++e) {
          const uint8_t* edge = IsoEdgeTable[row[e]];
          *out++ = edgeVertices[3 * size_t{p + offsets[edge[0]]} + edge[1]] - 1;
        }
      }
    }
  }

  if (flags & FlagFreeSource) IsoGridFree(grid);
}
