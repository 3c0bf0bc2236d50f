// The fixed-function layer's drawing: immediate-mode batches, client arrays uploaded to buffers,
// and draws through the programs that do GL 1.1's lighting and texturing. A draw sends ES only
// what changed since the last (uniforms, attribute pointers, array contents): in the browser
// every WebGL call costs far more than the comparison that saves it.
#include <cmath>
#include <cstring>

#include "platform/glff/es.h"
#include "platform/glff/glff_state.h"

namespace {

// One vertex attribute as drawn: `count` floats a vertex, `stride` bytes apart; null data means
// the attribute is the same for every vertex (the current value).
struct Stream {
  const float* data;
  int32_t count;
  int32_t stride;
};

// Gives the program a uniform's value unless it holds that value already.
void Send(GlffProgram* p, int u, const float* v) {
  const size_t bytes = size_t(GlffUniformFloats(u)) * sizeof(float);
  if ((p->sentMask >> u & 1) && std::memcmp(p->sent[u], v, bytes) == 0) return;
  std::memcpy(p->sent[u], v, bytes);
  p->sentMask |= 1u << u;
  const int32_t at = p->at[u];
  switch (GlffUniformFloats(u)) {
    case 16: ES(UniformMatrix4fv)(at, 1, GL_FALSE, v); break;
    case 9: ES(UniformMatrix3fv)(at, 1, GL_FALSE, v); break;
    case 4: ES(Uniform4fv)(at, 1, v); break;
    default: ES(Uniform1f)(at, v[0]);
  }
}

void SendSwitch(GlffProgram* p, int u, bool on) {
  const float v = on ? 1.0f : 0.0f;
  Send(p, u, &v);
}

// The inverse transpose of the model-view matrix's upper 3 x 3, which carries normals to eye space.
void NormalMatrix(const float* m, float* out) {
  // Rows a b c / d e f / g h i of the column-major matrix.
  const float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  const float k = det != 0.0f ? 1.0f / det : 0.0f;
  // The cofactors over the determinant, stored column by column.
  out[0] = (e * i - f * h) * k, out[3] = -(d * i - f * g) * k, out[6] = (d * h - e * g) * k;
  out[1] = -(b * i - c * h) * k, out[4] = (a * i - c * g) * k, out[7] = -(a * h - b * g) * k;
  out[2] = (b * f - c * e) * k, out[5] = -(a * f - c * d) * k, out[8] = (a * e - b * d) * k;
}

// What a draw is drawn under: the current state's, or that of the draws held back.
struct View {
  bool lit, textured;
  const float* modelView;
  const float* projection;
};

View CurrentView() {
  return View{Glff.lighting, Glff.texture2d && Glff.boundTexture != 0, Glff.modelView[Glff.modelViewTop],
              Glff.projection[Glff.projectionTop]};
}

void UseProgram(const View& view) {
  const bool lit = view.lit, textured = view.textured;
  const GlffTextureRecord t =
      textured && Glff.boundTexture < Glff.textures.size() ? Glff.textures[Glff.boundTexture] : GlffTextureRecord{};
  const bool clampS = t.clampS && t.linear, clampT = t.clampT && t.linear;
  GlffProgram* p = &Glff.programs[(lit ? GlffProgramLighting : 0) | (textured ? GlffProgramTexturing : 0) |
                                  (clampS || clampT ? GlffProgramClamping : 0)];
  if (Glff.es.program != p->program) {
    ES(UseProgram)(p->program);
    Glff.es.program = p->program;
  }
  const float* modelView = view.modelView;
  Send(p, GlffUniformModelView, modelView);
  Send(p, GlffUniformProjection, view.projection);
  if (lit) {
    if (!Glff.normalMatrixKnown || std::memcmp(Glff.normalMatrixFrom, modelView, sizeof Glff.normalMatrixFrom)) {
      std::memcpy(Glff.normalMatrixFrom, modelView, sizeof Glff.normalMatrixFrom);
      NormalMatrix(modelView, Glff.normalMatrix);
      Glff.normalMatrixKnown = true;
    }
    Send(p, GlffUniformNormalMatrix, Glff.normalMatrix);
    SendSwitch(p, GlffUniformNormalize, Glff.normalize);
    SendSwitch(p, GlffUniformLightOn, Glff.light0);
    Send(p, GlffUniformLightPosition, Glff.lightPosition);
    Send(p, GlffUniformLightAmbient, Glff.lightAmbient);
    Send(p, GlffUniformLightDiffuse, Glff.lightDiffuse);
    Send(p, GlffUniformLightSpecular, Glff.lightSpecular);
    Send(p, GlffUniformSceneAmbient, Glff.sceneAmbient);
    Send(p, GlffUniformMaterialAmbient, Glff.materialAmbient);
    Send(p, GlffUniformMaterialDiffuse, Glff.materialDiffuse);
    Send(p, GlffUniformMaterialSpecular, Glff.materialSpecular);
    Send(p, GlffUniformMaterialEmission, Glff.materialEmission);
    Send(p, GlffUniformShininess, &Glff.shininess);
    SendSwitch(p, GlffUniformColourMaterial, Glff.colourMaterial);
    SendSwitch(p, GlffUniformSeparateSpecular, Glff.separateSpecular);
  }
  if (clampS || clampT) {
    const float clamp[4] = {clampS ? 1.0f : 0.0f, clampT ? 1.0f : 0.0f, float(t.width), float(t.height)};
    Send(p, GlffUniformClamp, clamp);
  }
  if (textured) SendSwitch(p, GlffUniformReplace, Glff.textureEnvMode == GlffReplace);
}

void Bind(uint32_t target, uint32_t name) {
  uint32_t* bound = target == GL_ARRAY_BUFFER ? &Glff.es.arrayBuffer : &Glff.es.elementBuffer;
  if (*bound == name) return;
  ES(BindBuffer)(target, name);
  *bound = name;
}

// Makes a buffer hold `bytes` of `data`, sending them only when it holds something else; true
// when they were sent. The buffer is reused: it grows when they do not fit.
bool Upload(int slot, uint32_t target, const void* data, size_t bytes) {
  GlffEsBuffer& b = Glff.es.buffers[slot];
  if (b.sent.size() == bytes && std::memcmp(b.sent.data(), data, bytes) == 0) return false;
  Bind(target, b.name);
  if (bytes > b.capacity) {
    ES(BufferData)(target, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
    b.capacity = bytes;
  } else {
    ES(BufferSubData)(target, 0, GLsizeiptr(bytes), data);
  }
  const uint8_t* from = static_cast<const uint8_t*>(data);
  b.sent.assign(from, from + bytes);
  return true;
}

// Triangle indices into the index buffer; returns the highest.
uint32_t UploadIndices(const uint32_t* indices, int32_t count) {
  GlffEsBuffer& b = Glff.es.buffers[GlffSlotIndices];
  if (Upload(GlffSlotIndices, GL_ELEMENT_ARRAY_BUFFER, indices, size_t(count) * sizeof(uint32_t))) {
    uint32_t highest = 0;
    for (int32_t i = 0; i < count; ++i) highest = indices[i] > highest ? indices[i] : highest;
    b.highest = highest;
  }
  return b.highest;
}

// Quads a, b, c, d become the triangles a, b, c and a, c, d.
void QuadIndices(const uint32_t* in, int32_t count, std::vector<uint32_t>* out) {
  out->clear();
  for (int32_t q = 0; q + 3 < count; q += 4) {
    const uint32_t a = in ? in[q] : uint32_t(q), b = in ? in[q + 1] : uint32_t(q + 1);
    const uint32_t c = in ? in[q + 2] : uint32_t(q + 2), d = in ? in[q + 3] : uint32_t(q + 3);
    const uint32_t six[6] = {a, b, c, a, c, d};
    out->insert(out->end(), six, six + 6);
  }
}

std::vector<uint32_t> ScratchIndices;  // indices widened to 32 bits
std::vector<uint32_t> ScratchQuads;    // quads split into triangles

// The pattern that splits quads in order, for at least `quads` of them.
void QuadPatternFor(int32_t quads) {
  GlffEsBuffer& b = Glff.es.buffers[GlffSlotQuadPattern];
  if (b.sent.size() >= size_t(quads) * 6 * sizeof(uint32_t)) return;
  int32_t room = 64;
  while (room < quads) room *= 2;
  QuadIndices(nullptr, room * 4, &ScratchQuads);
  Upload(GlffSlotQuadPattern, GL_ELEMENT_ARRAY_BUFFER, ScratchQuads.data(), ScratchQuads.size() * sizeof(uint32_t));
}

// Attribute k from a buffer, or the same value for every vertex, or not read at all.
void Point(uint32_t k, int slot, int32_t size, int32_t stride, intptr_t offset) {
  GlffEsAttribute& a = Glff.es.attributes[k];
  if (!a.enabled) {
    ES(EnableVertexAttribArray)(k);
    a.enabled = true;
  }
  const uint32_t name = Glff.es.buffers[slot].name;
  if (a.buffer == name && a.size == size && a.stride == stride && a.offset == offset) return;
  Bind(GL_ARRAY_BUFFER, name);
  ES(VertexAttribPointer)(k, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
  a.buffer = name, a.size = size, a.stride = stride, a.offset = offset;
}

void Unread(uint32_t k) {
  GlffEsAttribute& a = Glff.es.attributes[k];
  if (!a.enabled) return;
  ES(DisableVertexAttribArray)(k);
  a.enabled = false;
}

void Constant(uint32_t k, float x, float y, float z, float w) {
  Unread(k);
  GlffEsAttribute& a = Glff.es.attributes[k];
  const float v[4] = {x, y, z, w};
  if (a.constantKnown && std::memcmp(a.constant, v, sizeof v) == 0) return;
  ES(VertexAttrib4f)(k, x, y, z, w);
  std::memcpy(a.constant, v, sizeof v);
  a.constantKnown = true;
}

// Draws `drawCount` vertices through the index buffer `indexSlot` (or in order when it is -1),
// with the program the state asks for and only the attributes it reads. Streams that all point
// into one block (`interleaved`) go up as that one block.
void Draw(const View& view, int32_t vertexCount, const Stream* streams, bool interleaved, int indexSlot,
          int32_t drawCount) {
  const bool lit = view.lit, textured = view.textured;
  UseProgram(view);

  const bool read[4] = {true, true, lit, textured};
  if (interleaved) {
    const int32_t stride = streams[0].stride;
    Upload(GlffSlotInterleaved, GL_ARRAY_BUFFER, streams[0].data, size_t(stride) * size_t(vertexCount));
  }
  for (uint32_t k = 0; k < 4; ++k) {
    const Stream& s = streams[k];
    if (!read[k]) {
      Unread(k);
    } else if (!s.data) {
      if (k == GlffAttributeColour) Constant(k, Glff.colour[0], Glff.colour[1], Glff.colour[2], Glff.colour[3]);
      if (k == GlffAttributeNormal) Constant(k, Glff.normal[0], Glff.normal[1], Glff.normal[2], 1);
      if (k == GlffAttributeTexCoord) Constant(k, Glff.texCoord[0], Glff.texCoord[1], 0, 1);
    } else if (interleaved) {
      Point(k, GlffSlotInterleaved, s.count, s.stride, intptr_t(s.data - streams[0].data) * intptr_t(sizeof(float)));
    } else {
      Upload(GlffSlotPosition + int(k), GL_ARRAY_BUFFER, s.data,
             size_t(s.stride) * size_t(vertexCount - 1) + size_t(s.count) * sizeof(float));
      Point(k, GlffSlotPosition + int(k), s.count, s.stride, 0);
    }
  }
  if (indexSlot >= 0) {
    Bind(GL_ELEMENT_ARRAY_BUFFER, Glff.es.buffers[indexSlot].name);
    ES(DrawElements)(GL_TRIANGLES, drawCount, GL_UNSIGNED_INT, nullptr);
  } else {
    ES(DrawArrays)(GL_TRIANGLES, 0, drawCount);
  }
}

// Expands the client arrays for the indices given into a display list's vertices.
void RecordArrays(int32_t count, const uint32_t* indices) {
  GlffList& list = Glff.lists[Glff.compiling - 1];
  GlffListOp* op = GlffRecord(GlffOpDraw);
  op->a = uint32_t(list.draws.size());
  list.draws.push_back(GlffListDraw{});
  GlffListDraw& d = list.draws.back();
  d.hasColour = Glff.colourArray.enabled;
  d.hasNormal = Glff.normalArray.enabled;
  d.hasTexCoord = Glff.texCoordArray.enabled;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t index = indices[i];
    float v[GlffVertexFloats] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 0, 0};
    const GlffClientArray* arrays[4] = {&Glff.vertexArray, &Glff.colourArray, &Glff.normalArray,
                                        &Glff.texCoordArray};
    const int offsets[4] = {GlffVertexPosition, GlffVertexColour, GlffVertexNormal, GlffVertexTexCoord};
    const int defaults[4] = {3, 4, 3, 2};
    for (int k = 0; k < 4; ++k) {
      const GlffClientArray& a = *arrays[k];
      if (!a.enabled || !a.pointer) continue;
      const int size = a.size < defaults[k] ? a.size : defaults[k];
      const int stride = a.stride ? a.stride : a.size * int(sizeof(float));
      const float* from = reinterpret_cast<const float*>(static_cast<const char*>(a.pointer) + size_t(stride) * index);
      std::memcpy(v + offsets[k], from, size_t(size) * sizeof(float));
    }
    d.vertices.insert(d.vertices.end(), v, v + GlffVertexFloats);
    d.indices.push_back(uint32_t(i));
  }
}

}  // namespace

bool GlffInit() {
  GlffStateReset();
  for (GlffProgram& p : Glff.programs) p = GlffProgram{};
  Glff.ready = false;
  for (int parts = 0; parts < GlffProgramCount; ++parts)
    if (GlffProgramExists(parts) && !GlffProgramBuild(&Glff.programs[parts], parts)) return false;
  Glff.es = GlffEs{};
  for (GlffEsBuffer& b : Glff.es.buffers) ES(GenBuffers)(1, &b.name);
  Glff.normalMatrixKnown = false;
  ES(ActiveTexture)(GL_TEXTURE0);
  // The ES state that GL 1.1 calls reach, as a new GL context has it.
  ES(Disable)(GL_BLEND);
  ES(Disable)(GL_DEPTH_TEST);
  ES(Disable)(GL_CULL_FACE);
  ES(BlendFunc)(GL_ONE, GL_ZERO);
  ES(DepthFunc)(GL_LESS);
  ES(ClearColor)(0, 0, 0, 0);
  ES(BindTexture)(GL_TEXTURE_2D, 0);
  ES(BindBuffer)(GL_ARRAY_BUFFER, 0);
  ES(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  // A point-sized triangle with each program, so that a renderer that compiles shaders on first
  // use (SwiftShader does) does it now, not in the show's first frames.
  for (uint32_t k = 0; k < 4; ++k) ES(DisableVertexAttribArray)(k);
  ES(VertexAttrib4f)(GlffAttributePosition, 0, 0, 0, 1);
  for (const GlffProgram& p : Glff.programs) {
    if (!p.program) continue;
    ES(UseProgram)(p.program);
    ES(DrawArrays)(GL_TRIANGLES, 0, 3);
  }
  Glff.es.program = Glff.programs[GlffProgramCount - 1].program;
  Glff.ready = true;
  return true;
}

void GlffShutdown() {
  Glff.ready = false;
  GlffStateReset();
}

namespace {

void DrawInterleaved(const View& view, uint32_t mode, const float* vertices, int32_t vertexCount, bool hasColour,
                     bool hasNormal, bool hasTexCoord, const uint32_t* indices, int32_t indexCount) {
  if (!Glff.ready || vertexCount <= 0) return;
  const int32_t stride = GlffVertexFloats * sizeof(float);
  const float* v = vertices;
  const Stream streams[4] = {{v, 3, stride},
                             {hasColour ? v + GlffVertexColour : nullptr, 4, stride},
                             {hasNormal ? v + GlffVertexNormal : nullptr, 3, stride},
                             {hasTexCoord ? v + GlffVertexTexCoord : nullptr, 2, stride}};
  if (indices) {
    if (mode != GlffTriangles || indexCount <= 0) return;
    UploadIndices(indices, indexCount);
    Draw(view, vertexCount, streams, true, GlffSlotIndices, indexCount);
  } else if (mode == GlffQuads) {
    const int32_t quads = vertexCount / 4;
    if (quads == 0) return;
    QuadPatternFor(quads);
    Draw(view, vertexCount, streams, true, GlffSlotQuadPattern, quads * 6);
  } else if (mode == GlffTriangles) {
    Draw(view, vertexCount, streams, true, -1, vertexCount);
  }  // the show draws triangles and quads only
}

// An immediate-mode draw joins those held back when it is drawn under the same state (the vertices
// carry their own colour); otherwise they are drawn and it is held in their place. Lit draws are
// drawn at once: lighting has too much state to compare.
void Hold(uint32_t mode, const float* vertices, int32_t vertexCount) {
  if (!Glff.ready) return;
  const int32_t whole = mode == GlffQuads ? vertexCount / 4 * 4 : mode == GlffTriangles ? vertexCount / 3 * 3 : 0;
  if (whole == 0) return;  // the show draws triangles and quads only
  const View view = CurrentView();
  if (view.lit) {
    GlffDrawHeld();
    DrawInterleaved(view, mode, vertices, whole, true, true, true, nullptr, 0);
    return;
  }
  GlffHeldDraw& h = Glff.held;
  const bool same = h.mode == mode && h.textured == view.textured &&
                    (!view.textured || h.texture == Glff.boundTexture) &&
                    std::memcmp(h.modelView, view.modelView, sizeof h.modelView) == 0 &&
                    std::memcmp(h.projection, view.projection, sizeof h.projection) == 0;
  if (!same) GlffDrawHeld();
  if (h.mode == 0) {
    h.mode = mode;
    h.textured = view.textured;
    h.texture = Glff.boundTexture;
    std::memcpy(h.modelView, view.modelView, sizeof h.modelView);
    std::memcpy(h.projection, view.projection, sizeof h.projection);
  }
  h.vertices.insert(h.vertices.end(), vertices, vertices + size_t(whole) * GlffVertexFloats);
}

}  // namespace

void GlffDrawHeld() {
  GlffHeldDraw& h = Glff.held;
  if (h.mode == 0) return;
  // Nothing that reaches ES has changed since they were held: every such call comes here first.
  const View view{false, h.textured, h.modelView, h.projection};
  DrawInterleaved(view, h.mode, h.vertices.data(), int32_t(h.vertices.size() / GlffVertexFloats), true, true, true,
                  nullptr, 0);
  h.mode = 0;
  h.vertices.clear();
}

void GlffDrawInterleaved(uint32_t mode, const float* vertices, int32_t vertexCount, bool hasColour, bool hasNormal,
                         bool hasTexCoord, const uint32_t* indices, int32_t indexCount) {
  GlffDrawHeld();
  DrawInterleaved(CurrentView(), mode, vertices, vertexCount, hasColour, hasNormal, hasTexCoord, indices, indexCount);
}

void GlffBegin(uint32_t mode) {
  Glff.beginMode = mode;
  Glff.immediate.clear();
}

void GlffEnd() {
  const uint32_t mode = Glff.beginMode;
  Glff.beginMode = 0;
  const int32_t count = int32_t(Glff.immediate.size() / GlffVertexFloats);
  if (count == 0) return;
  if (Glff.compiling) {
    GlffList& list = Glff.lists[Glff.compiling - 1];
    GlffRecord(GlffOpDraw)->a = uint32_t(list.draws.size());
    list.draws.push_back(GlffListDraw{Glff.immediate, {}, true, true, true});
    GlffListDraw& d = list.draws.back();
    if (mode == GlffQuads) {
      QuadIndices(nullptr, count, &d.indices);
    } else {
      for (int32_t i = 0; i < count; ++i) d.indices.push_back(uint32_t(i));
    }
    return;
  }
  Hold(mode, Glff.immediate.data(), count);
}

void GlffVertex3f(float x, float y, float z) {
  if (!Glff.beginMode) return;
  const float v[GlffVertexFloats] = {x,
                                     y,
                                     z,
                                     Glff.colour[0],
                                     Glff.colour[1],
                                     Glff.colour[2],
                                     Glff.colour[3],
                                     Glff.normal[0],
                                     Glff.normal[1],
                                     Glff.normal[2],
                                     Glff.texCoord[0],
                                     Glff.texCoord[1]};
  Glff.immediate.insert(Glff.immediate.end(), v, v + GlffVertexFloats);
}

void GlffTexCoord2f(float s, float t) { Glff.texCoord[0] = s, Glff.texCoord[1] = t; }
void GlffNormal3f(float x, float y, float z) { Glff.normal[0] = x, Glff.normal[1] = y, Glff.normal[2] = z; }

void GlffColor4f(float r, float g, float b, float a) {
  if (Glff.compiling && !Glff.beginMode) {
    GlffListOp* op = GlffRecord(GlffOpColour);
    op->f[0] = r, op->f[1] = g, op->f[2] = b, op->f[3] = a;
    return;
  }
  Glff.colour[0] = r, Glff.colour[1] = g, Glff.colour[2] = b, Glff.colour[3] = a;
}

void GlffColor3fv(const float* v) { GlffColor4f(v[0], v[1], v[2], 1.0f); }
void GlffColor4fv(const float* v) { GlffColor4f(v[0], v[1], v[2], v[3]); }

namespace {
GlffClientArray* ClientArray(uint32_t array) {
  switch (array) {
    case GlffVertexArray: return &Glff.vertexArray;
    case GlffNormalArray: return &Glff.normalArray;
    case GlffTextureCoordArray: return &Glff.texCoordArray;
    case GlffColorArray: return &Glff.colourArray;
    default: return nullptr;
  }
}

void SetPointer(GlffClientArray* a, int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  if (type != GlffFloat) return;  // the show's arrays are all float
  a->size = size;
  a->stride = stride;
  a->pointer = pointer;
}
}  // namespace

void GlffEnableClientState(uint32_t array) {
  if (GlffClientArray* a = ClientArray(array)) a->enabled = true;
}

void GlffDisableClientState(uint32_t array) {
  if (GlffClientArray* a = ClientArray(array)) a->enabled = false;
}

void GlffVertexPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  SetPointer(&Glff.vertexArray, size, type, stride, pointer);
}
void GlffNormalPointer(uint32_t type, int32_t stride, const void* pointer) {
  SetPointer(&Glff.normalArray, 3, type, stride, pointer);
}
void GlffTexCoordPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  SetPointer(&Glff.texCoordArray, size, type, stride, pointer);
}
void GlffColorPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer) {
  SetPointer(&Glff.colourArray, size, type, stride, pointer);
}

void GlffDrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices) {
  if (count <= 0 || !indices || !Glff.vertexArray.enabled || !Glff.vertexArray.pointer) return;
  if (mode != GlffTriangles && mode != GlffQuads) return;  // the show draws triangles and quads only
  // Indices of any width become 32-bit ones; 32-bit ones are used where they are.
  const uint32_t* wide = static_cast<const uint32_t*>(indices);
  if (type != GlffUnsignedInt) {
    ScratchIndices.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
      ScratchIndices[size_t(i)] = type == GlffUnsignedShort ? static_cast<const uint16_t*>(indices)[i]
                                                            : static_cast<const uint8_t*>(indices)[i];
    wide = ScratchIndices.data();
  }
  if (Glff.compiling) {
    RecordArrays(count, wide);
    return;
  }
  if (!Glff.ready) return;
  GlffDrawHeld();
  if (mode == GlffQuads) {
    QuadIndices(wide, count, &ScratchQuads);
    wide = ScratchQuads.data();
    count = int32_t(ScratchQuads.size());
    if (count == 0) return;
  }
  const uint32_t highest = UploadIndices(wide, count);
  auto stream = [](const GlffClientArray& a) {
    if (!a.enabled || !a.pointer) return Stream{nullptr, 0, 0};
    return Stream{static_cast<const float*>(a.pointer), a.size, a.stride ? a.stride : a.size * int32_t(sizeof(float))};
  };
  const Stream streams[4] = {stream(Glff.vertexArray), stream(Glff.colourArray), stream(Glff.normalArray),
                             stream(Glff.texCoordArray)};
  Draw(CurrentView(), int32_t(highest) + 1, streams, false, GlffSlotIndices, count);
}
