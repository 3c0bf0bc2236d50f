// The fixed-function layer's own state, shared by its units: matrices, current attributes,
// lighting and material, texture records, client arrays, the immediate-mode batch, display lists
// and the ES objects that draw.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/glff/glff.h"

constexpr int GlffStackDepth = 32;
// An interleaved vertex (immediate mode's and display lists' layout): where each attribute starts.
enum : int {
  GlffVertexPosition = 0,  // 3 floats
  GlffVertexColour = 3,    // 4
  GlffVertexNormal = 7,    // 3
  GlffVertexTexCoord = 10,  // 2
  GlffVertexFloats = 12,
};

// The ES vertex attributes, bound at these locations in every program.
enum : uint32_t { GlffAttributePosition, GlffAttributeColour, GlffAttributeNormal, GlffAttributeTexCoord };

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

// The uniforms of the programs; a program without lighting or texturing lacks some of them.
enum GlffUniform : int {
  GlffUniformModelView,
  GlffUniformProjection,
  GlffUniformNormalMatrix,
  GlffUniformNormalize,
  GlffUniformLightOn,
  GlffUniformLightPosition,
  GlffUniformLightAmbient,
  GlffUniformLightDiffuse,
  GlffUniformLightSpecular,
  GlffUniformSceneAmbient,
  GlffUniformMaterialAmbient,
  GlffUniformMaterialDiffuse,
  GlffUniformMaterialSpecular,
  GlffUniformMaterialEmission,
  GlffUniformShininess,
  GlffUniformColourMaterial,
  GlffUniformSeparateSpecular,
  GlffUniformClamp,
  GlffUniformReplace,
  GlffUniformCount,
};

// A program's parts, as bits of its index in GlffMachine::programs. Clamping is a part of
// texturing, so a program with it and without texturing is never built.
enum : int {
  GlffProgramLighting = 1,
  GlffProgramTexturing = 2,
  GlffProgramClamping = 4,
  GlffProgramCount = 8,
};
constexpr bool GlffProgramExists(int parts) {
  return (parts & (GlffProgramTexturing | GlffProgramClamping)) != GlffProgramClamping;
}

struct GlffProgram {
  uint32_t program;
  int32_t at[GlffUniformCount];     // locations
  float sent[GlffUniformCount][16];  // the values the program holds, where `sentMask` has the bit
  uint32_t sentMask;
};

// Buffers the draws upload to: one per client array, the interleaved vertices of immediate mode
// and display lists, triangle indices, and the fixed index pattern that splits quads.
enum GlffBufferSlot : int {
  GlffSlotPosition,
  GlffSlotColour,
  GlffSlotNormal,
  GlffSlotTexCoord,
  GlffSlotInterleaved,
  GlffSlotIndices,
  GlffSlotQuadPattern,
  GlffSlotCount,
};

struct GlffEsBuffer {
  uint32_t name;
  size_t capacity;            // bytes the ES buffer has room for
  std::vector<uint8_t> sent;  // what it holds, so that an unchanged array is not sent again
  uint32_t highest;           // index data: the highest index in `sent`
};

struct GlffEsAttribute {
  bool enabled;
  uint32_t buffer;  // the pointer last given: buffer name (0: none yet) and layout
  int32_t size, stride;
  intptr_t offset;
  bool constantKnown;
  float constant[4];  // the current value last given
};

// What the ES context holds already: a draw sends only what differs. GlffInit sets it to the
// state it leaves ES in.
struct GlffEs {
  uint32_t program;
  uint32_t arrayBuffer, elementBuffer;  // bound names
  GlffEsAttribute attributes[4];
  GlffEsBuffer buffers[GlffSlotCount];
};

// Unlit immediate-mode draws held back, so that the next one made under the same state joins them
// in one ES draw: the show draws its tile wall as 192 quads under two matrices, and each ES draw
// costs a software rasteriser about as much as a small quad's pixels. The state they are drawn
// with is kept here; any call that changes ES state draws them first.
struct GlffHeldDraw {
  uint32_t mode;  // GlffQuads or GlffTriangles; 0 when nothing is held
  std::vector<float> vertices;  // GlffVertexFloats a vertex, whole primitives only
  bool textured;
  uint32_t texture;
  float modelView[16], projection[16];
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
  GlffHeldDraw held;

  std::vector<GlffList> lists;  // list n at n - 1
  uint32_t compiling;           // the list being compiled, 0 for none

  GlffProgram programs[GlffProgramCount];  // by their GlffProgram* parts; program 0 where none is built
  GlffEs es;
  // The normal matrix, and the model-view matrix it was made from.
  float normalMatrix[9];
  float normalMatrixFrom[16];
  bool normalMatrixKnown;
};

extern GlffMachine Glff;

// The matrix that glMatrixMode chose.
float* GlffCurrentMatrix();
// out = a * b, all column-major 4 x 4.
void GlffMatrixMultiply(float* out, const float* a, const float* b);

// Compiles and links the program of those GlffProgram* parts and finds its uniforms; false, said
// on stderr, when the shaders do not compile or link.
bool GlffProgramBuild(GlffProgram* program, int parts);
// Floats in a uniform's value: 16 and 9 for the matrices.
int32_t GlffUniformFloats(int uniform);

// Draws vertices laid out GlffVertexFloats a vertex (immediate mode's and display lists' layout):
// triangles or quads in order when `indices` is null, else the indexed triangles. Without
// `hasColour` (and so on) the current colour stands for every vertex's.
void GlffDrawInterleaved(uint32_t mode, const float* vertices, int32_t vertexCount, bool hasColour, bool hasNormal,
                         bool hasTexCoord, const uint32_t* indices, int32_t indexCount);
// Back to the GL 1.1 starting state; forgets textures and lists.
void GlffStateReset();
// Appends an operation to the display list being compiled.
GlffListOp* GlffRecord(GlffListOpCode code);
