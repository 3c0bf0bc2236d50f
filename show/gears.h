// The gear chain: six lit, textured wheels that turn against each other and slide away.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"
#include "geometry/render.h"

extern Mesh GearMesh;
extern RenderItem GearItem;
// The build's two ping-pong records; empty before and after GearsBuild.
extern Mesh GearScratchMeshes[2];

constexpr int GearCount = 6;

// Where each gear of the chain stands and how it turns.
struct GearPlace {
  float phase;         // degrees at t = 0
  float axisZ;         // +1 or -1: neighbours turn against each other
  float stepX, stepY;  // to the next gear's centre; length 2, the sum of two radii
};
extern const GearPlace GearChain[GearCount];

// Precalculation step: GearTexture, then the slab mesh and its render item.
void GearsBuild();

// Draw callback; t is the local time in ms.
void GearsDraw(int32_t t);

// Turning angle in degrees of gear k (0 to 5) at local time t.
float GearAngle(int32_t t, int32_t k);

// Offset by which the chain has slid at local time t; zero up to 60000 ms.
void GearSlide(int32_t t, float* x, float* y);
