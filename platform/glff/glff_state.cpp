// The fixed-function layer's state calls: switches, lighting and material, textures, clears,
// queries and display lists. What ES has itself (blending, depth, culling) passes straight on.
#include <cstring>

#include "platform/glff/es.h"
#include "platform/glff/glff_state.h"

// Keeps the whole fixed-function state in the one global machine and routes each GL 1.1 state call
// one of three ways. While a display list compiles, the calls a list can hold are appended as ops
// and are not carried out. State the layer emulates is written into the machine for its draws to
// read, and state ES has itself is forwarded. Held immediate-mode draws are drawn before anything
// reaches ES, and without a context nothing is forwarded. GlffCallList replays a list's ops
// through these same public calls.
GlffMachine Glff;

namespace {

// True when there is an ES context to take a call (there is none after the teardown, in the
// show's last frame); the draws held back are drawn first, under the state they were made with.
bool EsReady() {
  if (!Glff.ready) return false;
  // The caller is about to change ES state, so the held draws go out first, while ES still has the
  // state they were batched under.
  GlffDrawHeld();
  return true;
}

void Copy4(float* to, const float* from) { std::memcpy(to, from, 4 * sizeof(float)); }

void Set4(float* to, float a, float b, float c, float d) {
  to[0] = a, to[1] = b, to[2] = c, to[3] = d;
}

// The GL 1.1 starting state of everything the layer keeps.
void Defaults() {
  // Column-major identity. Only entry 0 of each stack is set, because both tops go back to 0.
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(Glff.modelView[0], identity, sizeof identity);
  std::memcpy(Glff.projection[0], identity, sizeof identity);
  Glff.modelViewTop = Glff.projectionTop = 0;
  Glff.matrixMode = GlffModelView;
  Set4(Glff.colour, 1, 1, 1, 1);
  Glff.normal[0] = Glff.normal[1] = 0, Glff.normal[2] = 1;
  Glff.texCoord[0] = Glff.texCoord[1] = 0;
  Glff.lighting = Glff.light0 = Glff.colourMaterial = Glff.texture2d = Glff.normalize = false;
  Set4(Glff.lightAmbient, 0, 0, 0, 1);
  Set4(Glff.lightDiffuse, 1, 1, 1, 1);
  Set4(Glff.lightSpecular, 1, 1, 1, 1);
  // A w of 0 makes light 0 directional, shining along the eye-space z axis as in GL 1.1.
  Set4(Glff.lightPosition, 0, 0, 1, 0);
  Set4(Glff.sceneAmbient, 0.2f, 0.2f, 0.2f, 1);
  Glff.separateSpecular = false;
  Set4(Glff.materialAmbient, 0.2f, 0.2f, 0.2f, 1);
  Set4(Glff.materialDiffuse, 0.8f, 0.8f, 0.8f, 1);
  Set4(Glff.materialSpecular, 0, 0, 0, 1);
  Set4(Glff.materialEmission, 0, 0, 0, 1);
  Glff.shininess = 0;
  Glff.textureEnvMode = GlffModulate;
  Set4(Glff.clearColour, 0, 0, 0, 0);
  // Only name 0 keeps a record, a zeroed one. The records of all other names are dropped.
  Glff.textures.assign(1, GlffTextureRecord{});
  Glff.boundTexture = 0;
  Glff.vertexArray = Glff.normalArray = Glff.texCoordArray = Glff.colourArray = GlffClientArray{};
  Glff.beginMode = 0;
  Glff.immediate.clear();
  // A mode of 0 means nothing is held. The held vertices are dropped here without being drawn.
  Glff.held.mode = 0;
  Glff.held.vertices.clear();
  Glff.lists.clear();
  Glff.compiling = 0;
}

// Returns the bound name's record, growing the vector so that any bound name has one. For example,
// binding name 5 with 3 records grows it to 6 zeroed records. A later resize makes the returned
// pointer invalid.
GlffTextureRecord* BoundRecord() {
  if (Glff.boundTexture >= Glff.textures.size()) Glff.textures.resize(Glff.boundTexture + 1, GlffTextureRecord{});
  return &Glff.textures[Glff.boundTexture];
}

// Maps the caps the layer keeps to their flags. A null result sends SetSwitch on to the ES caps.
bool* Switch(uint32_t cap) {
  switch (cap) {
    case GlffLighting: return &Glff.lighting;
    case GlffLight0: return &Glff.light0;
    case GlffColorMaterialSwitch: return &Glff.colourMaterial;
    case GlffTexture2d: return &Glff.texture2d;
    case GlffNormalize: return &Glff.normalize;
    default: return nullptr;
  }
}

void SetSwitch(uint32_t cap, bool on) {
  if (bool* flag = Switch(cap)) {
    // Colour material leaves the material holding the last colour it tracked.
    if (cap == GlffColorMaterialSwitch && !on && Glff.colourMaterial) {
      Copy4(Glff.materialAmbient, Glff.colour);
      Copy4(Glff.materialDiffuse, Glff.colour);
    }
    *flag = on;
    return;
  }
  // Only blend, depth test and cull face reach ES, and only with a context. Any other unknown cap
  // is dropped. `ready` is checked here, so the held draws are drawn directly.
  if (Glff.ready && (cap == GL_BLEND || cap == GL_DEPTH_TEST || cap == GL_CULL_FACE)) {
    GlffDrawHeld();
    if (on)
      ES(Enable)(cap);
    else
      ES(Disable)(cap);
  }
  // Smooth lines and points: the show draws neither, so the switches have nothing to change.
}

}  // namespace

GlffListOp* GlffRecord(GlffListOpCode code) {
  // List n is stored at n - 1, and callers call this only while `compiling` is nonzero. The
  // returned op is value-initialised apart from `code`. Its pointer lasts until the next
  // push_back.
  GlffList& list = Glff.lists[Glff.compiling - 1];
  list.ops.push_back(GlffListOp{});
  list.ops.back().code = code;
  return &list.ops.back();
}

void GlffEnable(uint32_t cap) {
  if (Glff.compiling) {
    // While a list compiles, the cap is stored as given and nothing is applied, even for caps the
    // layer will later drop.
    GlffRecord(GlffOpEnable)->a = cap;
    return;
  }
  SetSwitch(cap, true);
}

void GlffDisable(uint32_t cap) {
  if (Glff.compiling) {
    GlffRecord(GlffOpDisable)->a = cap;
    return;
  }
  SetSwitch(cap, false);
}

// Hints change nothing.
void GlffHint(uint32_t, uint32_t) {}

void GlffBlendFunc(uint32_t source, uint32_t destination) {
  if (Glff.compiling) {
    GlffListOp* op = GlffRecord(GlffOpBlendFunc);
    op->a = source, op->b = destination;
    return;
  }
  // Outside a list, the blend function goes to ES after the held draws.
  if (!EsReady()) return;
  ES(BlendFunc)(source, destination);
}

void GlffShadeModel(uint32_t) {}  // smooth shading only, the state the show sets

void GlffDepthFunc(uint32_t func) {
  if (!EsReady()) return;
  ES(DepthFunc)(func);
}
void GlffDepthRange(double nearValue, double farValue) {
  if (!EsReady()) return;
  // The GL 1.1 doubles are narrowed to float for the ES f-variants.
  ES(DepthRangef)(float(nearValue), float(farValue));
}
void GlffClearDepth(double depth) {
  if (!EsReady()) return;
  ES(ClearDepthf)(float(depth));
}

void GlffClearColor(float r, float g, float b, float a) {
  // The clear colour is kept even without a context, so GlffGetFloatv can still answer. ES gets it
  // without drawing the held draws, since clearing values do not affect them.
  Set4(Glff.clearColour, r, g, b, a);
  if (Glff.ready) ES(ClearColor)(r, g, b, a);
}

void GlffClear(uint32_t mask) {
  if (!EsReady()) return;
  // The mask is trimmed to the three buffer bits ES knows. Any other GL 1.1 bit, such as the
  // accumulation buffer's, is dropped.
  ES(Clear)(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}
void GlffViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!EsReady()) return;
  ES(Viewport)(x, y, width, height);
}
void GlffFinish() {
  if (!EsReady()) return;
  ES(Finish)();
}
void GlffFlush() {
  if (!EsReady()) return;
  ES(Flush)();
}

void GlffGetFloatv(uint32_t name, float* values) {
  // State the layer keeps is answered from the machine, with matrices taken from the top of their
  // stacks. Other names go to ES. Without a context `values` is left untouched.
  switch (name) {
    case GlffCurrentColor: Copy4(values, Glff.colour); break;
    case GlffModelViewMatrix: std::memcpy(values, Glff.modelView[Glff.modelViewTop], 16 * sizeof(float)); break;
    case GlffProjectionMatrix: std::memcpy(values, Glff.projection[Glff.projectionTop], 16 * sizeof(float)); break;
    case GlffColorClearValue: Copy4(values, Glff.clearColour); break;
    default:
      if (Glff.ready) ES(GetFloatv)(name, values);
  }
}

void GlffLightfv(uint32_t light, uint32_t name, const float* values) {
  if (light != GlffLight0) return;  // the show lights with light 0 alone
  switch (name) {
    case GlffAmbient: Copy4(Glff.lightAmbient, values); break;
    case GlffDiffuse: Copy4(Glff.lightDiffuse, values); break;
    case GlffSpecular: Copy4(Glff.lightSpecular, values); break;
    case GlffPosition: {
      // Stored in eye coordinates: through the model-view matrix of the moment.
      const float* m = Glff.modelView[Glff.modelViewTop];
      // Row r of M times v, where entry (r, c) of the column-major m sits at m[4c + r]. For
      // example, with a translation of (0, 0, -5) on top and the position (0, 0, 1, 0), w = 0
      // cancels the translation and the result stays (0, 0, 1, 0).
      for (int row = 0; row < 4; ++row)
        Glff.lightPosition[row] =
            m[row] * values[0] + m[4 + row] * values[1] + m[8 + row] * values[2] + m[12 + row] * values[3];
      break;
    }
  }
}

void GlffLightModelfv(uint32_t name, const float* values) {
  // Only the scene ambient is kept. Other names are ignored.
  if (name == GlffLightModelAmbient) Copy4(Glff.sceneAmbient, values);
}

void GlffLightModeli(uint32_t name, int32_t value) {
  // True only for the separate-specular value. Any other value sets it false.
  if (name == GlffLightModelColorControl) Glff.separateSpecular = uint32_t(value) == GlffSeparateSpecularColor;
}

// One material for both faces: the show never lights front and back differently.
void GlffMaterialfv(uint32_t face, uint32_t name, const float* values) {
  switch (name) {
    case GlffAmbient: Copy4(Glff.materialAmbient, values); break;
    case GlffDiffuse: Copy4(Glff.materialDiffuse, values); break;
    case GlffAmbientAndDiffuse:
      Copy4(Glff.materialAmbient, values);
      Copy4(Glff.materialDiffuse, values);
      break;
    case GlffSpecular: Copy4(Glff.materialSpecular, values); break;
    case GlffEmission: Copy4(Glff.materialEmission, values); break;
    // Shininess uses only the first float. Names not listed are ignored.
    case GlffShininess: Glff.shininess = values[0]; break;
  }
}

void GlffMaterialf(uint32_t face, uint32_t name, float value) {
  // Only shininess is taken here.
  if (name == GlffShininess) Glff.shininess = value;
}

void GlffColorMaterial(uint32_t, uint32_t) {}  // ambient and diffuse follow the colour, as the show sets

void GlffGenTextures(int32_t count, uint32_t* names) {
  // The names come from ES, so none are made without a context.
  if (!Glff.ready || count <= 0) return;
  ES(GenTextures)(count, names);
  for (int32_t i = 0; i < count; ++i)
    if (names[i] >= Glff.textures.size()) Glff.textures.resize(names[i] + 1, GlffTextureRecord{});
}

void GlffBindTexture(uint32_t target, uint32_t name) {
  if (Glff.compiling) {
    GlffRecord(GlffOpBindTexture)->a = name;
    return;
  }
  if (!Glff.ready || Glff.boundTexture == name) return;  // ES holds the layer's binding already
  GlffDrawHeld();
  Glff.boundTexture = name;
  // Called only for its side effect of making a record for the new name.
  BoundRecord();
  // The target is ignored: ES always gets GL_TEXTURE_2D.
  ES(BindTexture)(GL_TEXTURE_2D, name);
}

void GlffTexParameteri(uint32_t target, uint32_t name, int32_t value) {
  if (!EsReady()) return;
  // Wrap modes and the magnification filter are noted in the bound texture's record for the
  // shaders. Every value still goes to ES.
  GlffTextureRecord* record = BoundRecord();
  if (name == GlffTextureWrapS || name == GlffTextureWrapT) {
    const bool clamp = uint32_t(value) == GlffClamp;
    if (name == GlffTextureWrapS)
      record->clampS = clamp;
    else
      record->clampT = clamp;
    // ES has no border: clamp to the edge and fade toward the border in the fragment shader.
    if (clamp) value = GlffClampToEdge;
  }
  // True only for linear, so nearest leaves it false. The minification filter goes to ES without
  // being noted.
  if (name == GlffTextureMagFilter) record->linear = uint32_t(value) == GlffLinear;
  ES(TexParameteri)(GL_TEXTURE_2D, name, value);
}

void GlffTexEnvi(uint32_t target, uint32_t name, int32_t value) {
  if (target != GlffTextureEnv || name != GlffTextureEnvMode) return;
  // The held draws were batched under the old mode, so they are drawn before it changes.
  GlffDrawHeld();
  Glff.textureEnvMode = uint32_t(value);
}

void GlffTexImage2D(uint32_t target, int32_t level, int32_t internalFormat, int32_t width, int32_t height,
                    int32_t border, uint32_t format, uint32_t type, const void* pixels) {
  // GL 1.1 takes a component count or a base format where ES wants the sized one.
  if (!EsReady()) return;
  // For example, 3, GL_RGB and GL_RGB8 become GL_RGB8. Everything else, 4 and GL_RGBA included,
  // becomes GL_RGBA8.
  const bool rgb = internalFormat == 3 || internalFormat == GL_RGB || internalFormat == GL_RGB8;
  const uint32_t sized = rgb ? GL_RGB8 : GL_RGBA8;
  // Only the base level's size is noted, so mipmap uploads leave it as it is.
  if (level == 0) {
    GlffTextureRecord* record = BoundRecord();
    record->width = width;
    record->height = height;
  }
  // Set to 4, GL's default, on every upload, so rows are read with the padding GL 1.1 callers
  // expect.
  ES(PixelStorei)(GL_UNPACK_ALIGNMENT, 4);
  // The border passed is always 0, and the given `border` is not used.
  ES(TexImage2D)(GL_TEXTURE_2D, level, sized, width, height, 0, format, type, pixels);
}

uint32_t GlffGenLists(int32_t range) {
  if (range <= 0) return 0;
  // Names are the numbers after the current count. For example, with 2 lists, a range of 3 returns
  // 3 and makes lists 3, 4 and 5. A range of 0 or less returns 0, which is never a list's name.
  const uint32_t first = uint32_t(Glff.lists.size()) + 1;
  Glff.lists.resize(Glff.lists.size() + size_t(range));
  return first;
}

// Compiling only (GL_COMPILE): commands are kept, not carried out. Client-side state and queries
// are never kept, as in GL.
void GlffNewList(uint32_t list, uint32_t mode) {
  // A nested NewList, list 0, and any mode other than compiling are all ignored.
  if (Glff.compiling || list == 0 || mode != GlffCompile) return;
  if (list > Glff.lists.size()) Glff.lists.resize(list);
  // Compiling a list again replaces what it held.
  Glff.lists[list - 1] = GlffList{};
  Glff.compiling = list;
}

// The ops stay in the list. Calling this when nothing compiles is harmless.
void GlffEndList() { Glff.compiling = 0; }

void GlffCallList(uint32_t list) {
  // A call made while compiling is neither recorded nor carried out.
  if (list == 0 || list > Glff.lists.size() || Glff.compiling) return;
  GlffDrawHeld();
  const GlffList& l = Glff.lists[list - 1];
  for (const GlffListOp& op : l.ops) {
    // `compiling` is 0 here, so each replayed call is carried out through its normal path and is
    // not recorded again.
    switch (op.code) {
      case GlffOpEnable: GlffEnable(op.a); break;
      case GlffOpDisable: GlffDisable(op.a); break;
      case GlffOpPushMatrix: GlffPushMatrix(); break;
      case GlffOpPopMatrix: GlffPopMatrix(); break;
      case GlffOpMultMatrix: GlffMultMatrixf(op.f); break;
      case GlffOpTranslate: GlffTranslatef(op.f[0], op.f[1], op.f[2]); break;
      case GlffOpRotate: GlffRotatef(op.f[0], op.f[1], op.f[2], op.f[3]); break;
      case GlffOpColour: GlffColor4fv(op.f); break;
      case GlffOpBindTexture: GlffBindTexture(GL_TEXTURE_2D, op.a); break;
      case GlffOpBlendFunc: GlffBlendFunc(op.a, op.b); break;
      case GlffOpDraw: {
        // `op.a` indexes the list's draws. The vertex count is the float count divided by
        // GlffVertexFloats, and the draw is indexed triangles.
        const GlffListDraw& d = l.draws[op.a];
        GlffDrawInterleaved(GlffTriangles, d.vertices.data(), int32_t(d.vertices.size() / GlffVertexFloats),
                            d.hasColour, d.hasNormal, d.hasTexCoord, d.indices.data(), int32_t(d.indices.size()));
        break;
      }
    }
  }
}

void GlffStateReset() { Defaults(); }
