// The film strip: eight picture ribbons joined end to end, rising and twisting row by row.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"
#include "geometry/render.h"
#include "texture/texture.h"

constexpr int RibbonCount = 8;
constexpr int RibbonRows = 129;  // rows 0 to 128; row 128 of one ribbon is row 0 of the next

extern Texture RibbonTextures[RibbonCount];
extern Mesh RibbonMeshes[RibbonCount];
extern RenderItem RibbonItems[RibbonCount];

// Precalculation steps: the textures (borders darkened, uploaded), then the strip meshes and items.
void RibbonTexturesBuild();
void RibbonMeshesBuild();

// Draw callback; t is the local time in ms.
void RibbonsDraw(int32_t t);

// Darkens the side borders of one 64-wide ribbon image in place and makes them show through in
// proportion to their red; ribbon 0 also gets its row 7 darkened.
void RibbonBordersDarken(Texture* texture, int32_t ribbon);

// Table step by which strip row d (0 to 1024) is turned at local time t.
int32_t RibbonRowAngle(int32_t t, int32_t d);

// Rewrites every vertex position of RibbonMeshes for local time t.
void RibbonRowsUpdate(int32_t t);
