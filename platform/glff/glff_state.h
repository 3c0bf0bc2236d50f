// The fixed-function layer's own state, shared by its units: matrices, current attributes,
// lighting and material, texture records, client arrays, the immediate-mode batch, display lists
// and the ES objects that draw.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/glff/glff.h"

constexpr int GlffStackDepth = 32;
constexpr int GlffVertexFloats = 12;  // position 3, colour 4, normal 3, texture coordinate 2

// One vertex attribute as drawn: `count` floats a vertex, `stride` bytes apart; null data means
// the attribute is the same for every vertex (the current value).
struct GlffStream {
  const float* data;
  int32_t count;
  int32_t stride;
};

struct GlffTextureRecord {
  int32_t width, height;
  bool clampS, clampT;  // GL_CLAMP: linear filtering meets the (black, transparent) border
  bool linear;          // magnification filter
};

struct GlffClientArray {
  bool enabled;
  int32_t size;
  int32_t stride;
  const void* pointer;
};

// A draw kept in a display list: the vertices it drew, with the attributes its arrays gave.
struct GlffListDraw {
  std::vector<float> vertices;  // GlffVertexFloats a vertex
  std::vector<uint32_t> indices;
  bool hasColour, hasNormal, hasTexCoord;
};

enum GlffListOpCode : uint32_t {
  GlffOpEnable,
  GlffOpDisable,
  GlffOpPushMatrix,
  GlffOpPopMatrix,
  GlffOpMultMatrix,
  GlffOpTranslate,
  GlffOpRotate,
  GlffOpColour,
  GlffOpBindTexture,
  GlffOpBlendFunc,
  GlffOpDraw,
};

struct GlffListOp {
  GlffListOpCode code;
  uint32_t a, b;
  float f[16];
};

struct GlffList {
  std::vector<GlffListOp> ops;
  std::vector<GlffListDraw> draws;
};

struct GlffProgram {
  uint32_t program;
  int32_t modelView, projection, normalMatrix, normalize;
  int32_t lightOn, lightPosition, lightAmbient, lightDiffuse, lightSpecular, sceneAmbient;
  int32_t materialAmbient, materialDiffuse, materialSpecular, materialEmission, shininess;
  int32_t colourMaterial, separateSpecular;
  int32_t texture, clamp, replace;
};

struct GlffMachine {
  bool ready;
  // Matrices, column-major.
  float modelView[GlffStackDepth][16];
  float projection[GlffStackDepth][16];
  int32_t modelViewTop, projectionTop;
  uint32_t matrixMode;

  // Current attributes.
  float colour[4];
  float normal[3];
  float texCoord[2];

  // Switches the layer keeps itself (the rest go to ES).
  bool lighting, light0, colourMaterial, texture2d, normalize;

  float lightAmbient[4], lightDiffuse[4], lightSpecular[4];
  float lightPosition[4];  // eye coordinates
  float sceneAmbient[4];
  bool separateSpecular;
  float materialAmbient[4], materialDiffuse[4], materialSpecular[4], materialEmission[4];
  float shininess;
  uint32_t textureEnvMode;
  float clearColour[4];

  std::vector<GlffTextureRecord> textures;  // by name
  uint32_t boundTexture;

  GlffClientArray vertexArray, normalArray, texCoordArray, colourArray;

  uint32_t beginMode;  // 0 outside glBegin/glEnd
  std::vector<float> immediate;

  std::vector<GlffList> lists;  // list n at n - 1
  uint32_t compiling;           // the list being compiled, 0 for none

  GlffProgram programs[4];  // by lighting | texturing << 1; program 0 not built yet
  uint32_t buffers[5];      // four attributes and the indices
};

extern GlffMachine Glff;

// The matrix that glMatrixMode chose.
float* GlffCurrentMatrix();
// out = a * b, all column-major 4 x 4.
void GlffMatrixMultiply(float* out, const float* a, const float* b);

// Draws triangles (mode GlffTriangles) or quads (GlffQuads) from vertex streams in the order
// position, colour, normal, texture coordinate, with the current state. `indices` may be null
// (vertices in order).
void GlffDrawStreams(uint32_t mode, int32_t vertexCount, const GlffStream* streams, const uint32_t* indices,
                     int32_t indexCount);
// Back to the GL 1.1 starting state; forgets textures and lists.
void GlffStateReset();
// Appends an operation to the display list being compiled.
GlffListOp* GlffRecord(GlffListOpCode code);
