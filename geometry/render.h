// From finished meshes to the screen: quad indices, vertex normals, drawing, render items and
// display lists.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

struct Texture;

// A mesh with an optional colour, texture and matrix. The item owns its colour (4 floats) and
// matrix (16 floats, column-major) blocks, not the mesh or the texture. Zero-filled is empty.
struct RenderItem {
  Mesh* mesh;
  float* colour;
  Texture* texture;
  float* matrix;
};

// The RenderItemInit flag word.
enum : uint32_t {
  RenderFlagColour = 0x01,         // a zero colour block for the caller to fill
  RenderFlagMatrix = 0x02,         // a zero matrix block for the caller to fill
  RenderFlagCaptureColour = 0x04,  // a colour block holding the current OpenGL colour
  RenderFlagCaptureMatrix = 0x08,  // a matrix block holding the current model-view matrix
};

// Triangles t = (a, b, d) and t + 1 = (c, d, b): the quad a, b, c, d split along b-d.
void MeshSetQuad(Mesh* mesh, uint32_t t, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Each vertex normal becomes the mean of the unit normals of the faces that use it (not
// renormalised); a vertex that no face uses gets the zero vector. Needs a normals array.
void MeshNormals(Mesh* mesh);
// Draws the triangles with client vertex arrays; normals and texture coordinates are sent when
// the mesh has them.
void MeshDraw(const Mesh* mesh);

// Stores mesh and texture and allocates the blocks the flags ask for. The item must be empty.
void RenderItemInit(RenderItem* item, Mesh* mesh, Texture* texture, uint32_t flags);
// Releases the colour and matrix blocks and forgets everything.
void RenderItemFree(RenderItem* item);
// Draws the item under its matrix; its colour stays current afterwards, the matrix is restored
// and texturing is left off.
void RenderItemDraw(const RenderItem* item);
// Draws items count - 1 down to 0.
void RenderItemsDraw(const RenderItem* items, uint32_t count);
// Records RenderItemsDraw into a new display list and returns its name. With FlagFreeSource the
// items are freed afterwards; the list keeps everything it needs.
uint32_t RenderItemsCompile(RenderItem* items, uint32_t count, uint32_t flags);
