// The gear chain: one slab mesh built from a refined fan, drawn six times along a zigzag.
#include "show/gears.h"

#include "geometry/mesh_ops.h"
#include "platform/gl.h"
#include "shell/numeric.h"
#include "show/tile_wall.h"
#include "texture/texture.h"

Mesh GearMesh;
RenderItem GearItem;
Mesh GearScratchMeshes[2];

const GearPlace GearChain[GearCount] = {
    {45.0f, 1.0f, -0.87118f, -1.8f},
    {125.0f, -1.0f, -1.5f, -1.32288f},
    {5.0f, 1.0f, 0.0f, -2.0f},
    {265.0f, -1.0f, -1.8f, -0.87118f},
    {302.0f, 1.0f, -1.5f, -1.32288f},
    {0.0f, -1.0f, 0.0f, 0.0f},
};

namespace {
const float White[3] = {1.0f, 1.0f, 1.0f};
}  // namespace

void GearsBuild() {
  GearTextureBuild();

  Mesh* a = &GearScratchMeshes[0];
  Mesh* b = &GearScratchMeshes[1];

  // A fan of 32 triangles in the plane y = 0, facing +y; vertex 32 stays at the origin.
  MeshAlloc(a, 33, 32, MeshFlagPositions | MeshFlagIndices);
  for (uint32_t i = 0; i < 32; i++) {
    a->positions[3 * i + 0] = CosineTable[(32 * i) & 1023];
    a->positions[3 * i + 1] = 0.0f;
    a->positions[3 * i + 2] = SineTable[(32 * i) & 1023];
    a->indices[3 * i + 0] = 32;
    a->indices[3 * i + 1] = (i + 1) & 31;
    a->indices[3 * i + 2] = i;
  }

  MeshRefine(a, b, 1, 0, FlagFreeSource);
  MeshShell(b, a, 0.5f, FlagFreeSource);

  // Stand the slab up so that its top face looks at the viewer.
  glPushMatrix();
  glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
  MeshTransform(a, &GearMesh, FlagFreeSource | MeshFlagNormals | MeshFlagTexCoords);
  glPopMatrix();

  // Planar mapping: the unit rim lands on a circle of radius 0.33 around the image centre.
  for (uint32_t i = 0; i < GearMesh.vertexCount; i++) {
    GearMesh.texCoords[2 * i + 0] = 0.33f * GearMesh.positions[3 * i + 0] + 0.5f;
    GearMesh.texCoords[2 * i + 1] = 0.33f * GearMesh.positions[3 * i + 1] + 0.5f;
  }
  MeshNormals(&GearMesh);

  glColor3fv(White);
  RenderItemInit(&GearItem, &GearMesh, &GearTexture, RenderFlagCaptureColour);
}

float GearAngle(int32_t t, int32_t k) {
  volatile float turn = static_cast<float>(t) / 10.0f;  // rounded to float on x87 too
  return turn + GearChain[k].phase;
}

void GearSlide(int32_t t, float* x, float* y) {
  *x = 0.0f;
  *y = 0.0f;
  if (t > 60000) {
    *x = static_cast<float>(t - 60000) / 1200.0f;
    *y = static_cast<float>(60000 - t) / 800.0f;
  }
}

void GearsDraw(int32_t t) {
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);

  glTranslatef(0.0f, 0.0f, -8.0f);
  glRotatef(20.0f, 0.6f, 0.1f, 0.4f);
  if (t > 60000) {
    float x, y;
    GearSlide(t, &x, &y);
    glTranslatef(x, y, 0.0f);
  }
  glTranslatef(6.6f, 1.2f, 0.0f);

  for (int32_t k = 0; k < GearCount; k++) {
    glPushMatrix();
    glRotatef(GearAngle(t, k), 0.0f, 0.0f, GearChain[k].axisZ);
    RenderItemDraw(&GearItem);
    glPopMatrix();
    if (k + 1 < GearCount) glTranslatef(GearChain[k].stepX, GearChain[k].stepY, 0.0f);
  }

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
}
