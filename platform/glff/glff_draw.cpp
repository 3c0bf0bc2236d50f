// The fixed-function layer's drawing: the shaders that do GL 1.1's per-vertex lighting and
// texture modulation, immediate-mode batches, client arrays uploaded to buffers, and draws.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/glff/es.h"
#include "platform/glff/glff_state.h"

namespace {

enum : uint32_t { AttributePosition, AttributeColour, AttributeNormal, AttributeTexCoord };

// Lighting as GL 1.1 does it for one positional or directional light without attenuation or
// spot cone, a viewer at infinity and normals used as given (not renormalised unless asked).
const char VertexSource[] = R"(
attribute vec4 aPosition;
attribute vec4 aColour;
attribute vec3 aNormal;
attribute vec2 aTexCoord;
uniform mat4 uModelView;
uniform mat4 uProjection;
varying vec4 vColour;
varying vec3 vSpecular;
varying vec2 vTexCoord;
#ifdef LIGHTING
uniform mat3 uNormalMatrix;
uniform float uNormalize;
uniform float uLightOn;
uniform vec4 uLightPosition;
uniform vec4 uLightAmbient;
uniform vec4 uLightDiffuse;
uniform vec4 uLightSpecular;
uniform vec4 uSceneAmbient;
uniform vec4 uMaterialAmbient;
uniform vec4 uMaterialDiffuse;
uniform vec4 uMaterialSpecular;
uniform vec4 uMaterialEmission;
uniform float uShininess;
uniform float uColourMaterial;
uniform float uSeparateSpecular;
#endif
void main() {
  vec4 eye = uModelView * aPosition;
  gl_Position = uProjection * eye;
  vTexCoord = aTexCoord;
#ifdef LIGHTING
  vec3 n = uNormalMatrix * aNormal;
  if (uNormalize > 0.5) n = normalize(n);
  vec4 ambient = mix(uMaterialAmbient, aColour, uColourMaterial);
  vec4 diffuse = mix(uMaterialDiffuse, aColour, uColourMaterial);
  vec3 toLight = uLightPosition.w != 0.0 ? uLightPosition.xyz / uLightPosition.w - eye.xyz / eye.w
                                         : uLightPosition.xyz;
  toLight = normalize(toLight);
  float nDotL = dot(n, toLight);
  vec3 halfway = normalize(toLight + vec3(0.0, 0.0, 1.0));
  float nDotH = max(dot(n, halfway), 0.0);
  float power = uShininess == 0.0 ? 1.0 : pow(nDotH, uShininess);
  float specularFactor = nDotL > 0.0 ? power : 0.0;
  vec3 primary = uMaterialEmission.rgb + ambient.rgb * uSceneAmbient.rgb +
                 uLightOn * (ambient.rgb * uLightAmbient.rgb + max(nDotL, 0.0) * diffuse.rgb * uLightDiffuse.rgb);
  vec3 specular = uLightOn * specularFactor * uMaterialSpecular.rgb * uLightSpecular.rgb;
  vec3 added = specular * (1.0 - uSeparateSpecular);
  vColour = vec4(clamp(primary + added, 0.0, 1.0), clamp(diffuse.a, 0.0, 1.0));
  vSpecular = clamp(specular, 0.0, 1.0) * uSeparateSpecular;
#else
  vColour = clamp(aColour, 0.0, 1.0);
  vSpecular = vec3(0.0);
#endif
}
)";

// Texture modulation (or replacement), then the separate specular colour. GL_CLAMP's border is
// black and transparent: linear filtering within half a texel of the edge blends toward it.
const char FragmentSource[] = R"(
precision highp float;
varying vec4 vColour;
varying vec3 vSpecular;
varying vec2 vTexCoord;
#ifdef TEXTURING
uniform sampler2D uTexture;
uniform vec4 uClamp;  // clamp in s and t (0 or 1), texture width and height
uniform float uReplace;
#endif
void main() {
  vec4 colour = vColour;
#ifdef TEXTURING
  vec4 texel = texture2D(uTexture, vTexCoord);
  vec2 st = clamp(vTexCoord, 0.0, 1.0);
  vec2 inside = min(vec2(1.0), min(st, 1.0 - st) * uClamp.zw + 0.5);
  texel *= mix(1.0, inside.x, uClamp.x) * mix(1.0, inside.y, uClamp.y);
  colour = mix(colour * texel, texel, uReplace);
#endif
  gl_FragColor = vec4(colour.rgb + vSpecular, colour.a);
}
)";

uint32_t Compile(uint32_t kind, const char* defines, const char* source) {
  const uint32_t shader = ES(CreateShader)(kind);
  const char* parts[3] = {"#version 100\n", defines, source};
  ES(ShaderSource)(shader, 3, parts, nullptr);
  ES(CompileShader)(shader);
  GLint ok = 0;
  ES(GetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    ES(GetShaderInfoLog)(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "fixed-function layer: a shader does not compile: %s\n", log);
    ES(DeleteShader)(shader);
    return 0;
  }
  return shader;
}

bool Build(GlffProgram* p, int variant) {
  char defines[64] = "";
  if (variant & 1) std::strcat(defines, "#define LIGHTING\n");
  if (variant & 2) std::strcat(defines, "#define TEXTURING\n");
  const uint32_t vertex = Compile(GL_VERTEX_SHADER, defines, VertexSource);
  const uint32_t fragment = Compile(GL_FRAGMENT_SHADER, defines, FragmentSource);
  if (!vertex || !fragment) return false;
  const uint32_t program = ES(CreateProgram)();
  ES(AttachShader)(program, vertex);
  ES(AttachShader)(program, fragment);
  ES(BindAttribLocation)(program, AttributePosition, "aPosition");
  ES(BindAttribLocation)(program, AttributeColour, "aColour");
  ES(BindAttribLocation)(program, AttributeNormal, "aNormal");
  ES(BindAttribLocation)(program, AttributeTexCoord, "aTexCoord");
  ES(LinkProgram)(program);
  ES(DeleteShader)(vertex);
  ES(DeleteShader)(fragment);
  GLint ok = 0;
  ES(GetProgramiv)(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    ES(GetProgramInfoLog)(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "fixed-function layer: the shaders do not link: %s\n", log);
    return false;
  }
  auto at = [program](const char* name) { return int32_t(ES(GetUniformLocation)(program, name)); };
  *p = GlffProgram{program,
                   at("uModelView"),
                   at("uProjection"),
                   at("uNormalMatrix"),
                   at("uNormalize"),
                   at("uLightOn"),
                   at("uLightPosition"),
                   at("uLightAmbient"),
                   at("uLightDiffuse"),
                   at("uLightSpecular"),
                   at("uSceneAmbient"),
                   at("uMaterialAmbient"),
                   at("uMaterialDiffuse"),
                   at("uMaterialSpecular"),
                   at("uMaterialEmission"),
                   at("uShininess"),
                   at("uColourMaterial"),
                   at("uSeparateSpecular"),
                   at("uTexture"),
                   at("uClamp"),
                   at("uReplace")};
  return true;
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

void UseProgram(const GlffProgram& p, bool lit, bool textured) {
  ES(UseProgram)(p.program);
  ES(UniformMatrix4fv)(p.modelView, 1, GL_FALSE, Glff.modelView[Glff.modelViewTop]);
  ES(UniformMatrix4fv)(p.projection, 1, GL_FALSE, Glff.projection[Glff.projectionTop]);
  if (lit) {
    float normal[9];
    NormalMatrix(Glff.modelView[Glff.modelViewTop], normal);
    ES(UniformMatrix3fv)(p.normalMatrix, 1, GL_FALSE, normal);
    ES(Uniform1f)(p.normalize, Glff.normalize ? 1.0f : 0.0f);
    ES(Uniform1f)(p.lightOn, Glff.light0 ? 1.0f : 0.0f);
    ES(Uniform4fv)(p.lightPosition, 1, Glff.lightPosition);
    ES(Uniform4fv)(p.lightAmbient, 1, Glff.lightAmbient);
    ES(Uniform4fv)(p.lightDiffuse, 1, Glff.lightDiffuse);
    ES(Uniform4fv)(p.lightSpecular, 1, Glff.lightSpecular);
    ES(Uniform4fv)(p.sceneAmbient, 1, Glff.sceneAmbient);
    ES(Uniform4fv)(p.materialAmbient, 1, Glff.materialAmbient);
    ES(Uniform4fv)(p.materialDiffuse, 1, Glff.materialDiffuse);
    ES(Uniform4fv)(p.materialSpecular, 1, Glff.materialSpecular);
    ES(Uniform4fv)(p.materialEmission, 1, Glff.materialEmission);
    ES(Uniform1f)(p.shininess, Glff.shininess);
    ES(Uniform1f)(p.colourMaterial, Glff.colourMaterial ? 1.0f : 0.0f);
    ES(Uniform1f)(p.separateSpecular, Glff.separateSpecular ? 1.0f : 0.0f);
  }
  if (textured) {
    const GlffTextureRecord& t =
        Glff.boundTexture < Glff.textures.size() ? Glff.textures[Glff.boundTexture] : GlffTextureRecord{};
    ES(Uniform1i)(p.texture, 0);
    ES(Uniform4f)(p.clamp, t.clampS && t.linear ? 1.0f : 0.0f, t.clampT && t.linear ? 1.0f : 0.0f,
                  float(t.width), float(t.height));
    ES(Uniform1f)(p.replace, Glff.textureEnvMode == GlffReplace ? 1.0f : 0.0f);
  }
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
    const int offsets[4] = {0, 3, 7, 10};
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

std::vector<uint32_t> ScratchIndices;

}  // namespace

bool GlffInit() {
  GlffStateReset();
  for (GlffProgram& p : Glff.programs) p = GlffProgram{};
  Glff.ready = false;
  for (int variant = 0; variant < 4; ++variant)
    if (!Build(&Glff.programs[variant], variant)) return false;
  ES(GenBuffers)(5, Glff.buffers);
  ES(ActiveTexture)(GL_TEXTURE0);
  // The ES state that GL 1.1 calls reach, as a new GL context has it.
  ES(Disable)(GL_BLEND);
  ES(Disable)(GL_DEPTH_TEST);
  ES(Disable)(GL_CULL_FACE);
  ES(BlendFunc)(GL_ONE, GL_ZERO);
  ES(DepthFunc)(GL_LESS);
  ES(ClearColor)(0, 0, 0, 0);
  // A point-sized triangle with each program, so that a renderer that compiles shaders on first
  // use (SwiftShader does) does it now, not in the show's first frames.
  for (uint32_t k = 0; k < 4; ++k) ES(DisableVertexAttribArray)(k);
  ES(VertexAttrib4f)(AttributePosition, 0, 0, 0, 1);
  for (const GlffProgram& p : Glff.programs) {
    ES(UseProgram)(p.program);
    ES(DrawArrays)(GL_TRIANGLES, 0, 3);
  }
  Glff.ready = true;
  return true;
}

void GlffShutdown() {
  Glff.ready = false;
  GlffStateReset();
}

void GlffDrawStreams(uint32_t mode, int32_t vertexCount, const GlffStream* streams, const uint32_t* indices,
                     int32_t indexCount) {
  if (!Glff.ready || vertexCount <= 0) return;
  const uint32_t* drawn = indices;
  int32_t drawnCount = indices ? indexCount : vertexCount;
  if (mode == GlffQuads) {
    QuadIndices(indices, drawnCount, &ScratchIndices);
    drawn = ScratchIndices.data();
    drawnCount = int32_t(ScratchIndices.size());
  } else if (mode != GlffTriangles) {
    return;  // the show draws triangles and quads only
  }
  if (drawnCount <= 0) return;

  const bool lit = Glff.lighting;
  const bool textured = Glff.texture2d && Glff.boundTexture != 0;
  const GlffProgram& p = Glff.programs[(lit ? 1 : 0) | (textured ? 2 : 0)];
  UseProgram(p, lit, textured);

  const float* constants[4] = {nullptr, Glff.colour, Glff.normal, Glff.texCoord};
  for (uint32_t k = 0; k < 4; ++k) {
    const GlffStream& s = streams[k];
    if (!s.data) {
      ES(DisableVertexAttribArray)(k);
      const float* c = constants[k];
      if (k == AttributeColour) ES(VertexAttrib4f)(k, c[0], c[1], c[2], c[3]);
      if (k == AttributeNormal) ES(VertexAttrib4f)(k, c[0], c[1], c[2], 1);
      if (k == AttributeTexCoord) ES(VertexAttrib4f)(k, c[0], c[1], 0, 1);
      continue;
    }
    ES(BindBuffer)(GL_ARRAY_BUFFER, Glff.buffers[k]);
    ES(BufferData)(GL_ARRAY_BUFFER, GLsizeiptr(s.stride) * (vertexCount - 1) + s.count * GLsizeiptr(sizeof(float)),
                   s.data, GL_STREAM_DRAW);
    ES(EnableVertexAttribArray)(k);
    ES(VertexAttribPointer)(k, s.count, GL_FLOAT, GL_FALSE, s.stride, nullptr);
  }
  if (drawn) {
    ES(BindBuffer)(GL_ELEMENT_ARRAY_BUFFER, Glff.buffers[4]);
    ES(BufferData)(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(drawnCount) * sizeof(uint32_t), drawn, GL_STREAM_DRAW);
    ES(DrawElements)(GL_TRIANGLES, drawnCount, GL_UNSIGNED_INT, nullptr);
  } else {
    ES(DrawArrays)(GL_TRIANGLES, 0, drawnCount);
  }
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
  const int32_t stride = GlffVertexFloats * sizeof(float);
  const float* v = Glff.immediate.data();
  const GlffStream streams[4] = {{v, 3, stride}, {v + 3, 4, stride}, {v + 7, 3, stride}, {v + 10, 2, stride}};
  GlffDrawStreams(mode, count, streams, nullptr, 0);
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
  // Indices of any width become 32-bit ones.
  ScratchIndices.resize(size_t(count));
  uint32_t highest = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t index = type == GlffUnsignedInt     ? static_cast<const uint32_t*>(indices)[i]
                     : type == GlffUnsignedShort ? static_cast<const uint16_t*>(indices)[i]
                                                 : static_cast<const uint8_t*>(indices)[i];
    ScratchIndices[size_t(i)] = index;
    if (index > highest) highest = index;
  }
  if (Glff.compiling) {
    std::vector<uint32_t> copy = ScratchIndices;
    RecordArrays(count, copy.data());
    return;
  }
  std::vector<uint32_t> drawn;
  drawn.swap(ScratchIndices);
  auto stream = [](const GlffClientArray& a) {
    if (!a.enabled || !a.pointer) return GlffStream{nullptr, 0, 0};
    return GlffStream{static_cast<const float*>(a.pointer), a.size,
                      a.stride ? a.stride : a.size * int32_t(sizeof(float))};
  };
  const GlffStream streams[4] = {stream(Glff.vertexArray), stream(Glff.colourArray), stream(Glff.normalArray),
                                 stream(Glff.texCoordArray)};
  GlffDrawStreams(mode, int32_t(highest) + 1, streams, drawn.data(), count);
  drawn.swap(ScratchIndices);
}
