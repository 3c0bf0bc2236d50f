// The fixed-function layer's programs: the shaders that do GL 1.1's per-vertex lighting and
// texture modulation, built with only the parts each program's draws use, and their uniforms.
#include <cstdio>
#include <cstring>

#include "platform/glff/es.h"
#include "platform/glff/glff_state.h"

namespace {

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
#ifdef TEXTURING
varying vec2 vTexCoord;
#endif
#ifdef LIGHTING
varying vec3 vSpecular;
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
#ifdef TEXTURING
  vTexCoord = aTexCoord;
#endif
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
#endif
}
)";

// Texture modulation (or replacement), then the separate specular colour. GL_CLAMP's border is
// black and transparent: linear filtering within half a texel of the edge blends toward it. A
// software rasteriser runs this for every pixel, so each program has only the parts its draws use.
const char FragmentSource[] = R"(
precision highp float;
varying vec4 vColour;
#ifdef LIGHTING
varying vec3 vSpecular;
#endif
#ifdef TEXTURING
varying vec2 vTexCoord;
uniform sampler2D uTexture;
uniform float uReplace;
#endif
#ifdef CLAMPING
uniform vec4 uClamp;  // clamp in s and t (0 or 1), texture width and height
#endif
void main() {
  vec4 colour = vColour;
#ifdef TEXTURING
  vec4 texel = texture2D(uTexture, vTexCoord);
#ifdef CLAMPING
  vec2 st = clamp(vTexCoord, 0.0, 1.0);
  vec2 inside = min(vec2(1.0), min(st, 1.0 - st) * uClamp.zw + 0.5);
  texel *= mix(1.0, inside.x, uClamp.x) * mix(1.0, inside.y, uClamp.y);
#endif
  colour = mix(colour * texel, texel, uReplace);
#endif
#ifdef LIGHTING
  gl_FragColor = vec4(colour.rgb + vSpecular, colour.a);
#else
  gl_FragColor = colour;
#endif
}
)";

// Whether a shader compiled (linked, for a program); if not, says so on stderr with its log.
bool Built(uint32_t object, bool program) {
  GLint ok = 0;
  if (program)
    ES(GetProgramiv)(object, GL_LINK_STATUS, &ok);
  else
    ES(GetShaderiv)(object, GL_COMPILE_STATUS, &ok);
  if (ok) return true;
  char log[1024] = "";
  if (program)
    ES(GetProgramInfoLog)(object, sizeof log, nullptr, log);
  else
    ES(GetShaderInfoLog)(object, sizeof log, nullptr, log);
  std::fprintf(stderr, "fixed-function layer: %s: %s\n", program ? "the shaders do not link" : "a shader does not compile",
               log);
  return false;
}

uint32_t Compile(uint32_t kind, const char* defines, const char* source) {
  const uint32_t shader = ES(CreateShader)(kind);
  const char* parts[3] = {"#version 100\n", defines, source};
  ES(ShaderSource)(shader, 3, parts, nullptr);
  ES(CompileShader)(shader);
  if (Built(shader, false)) return shader;
  ES(DeleteShader)(shader);
  return 0;
}

// The uniforms by GlffUniform, with their size in floats (16 and 9: matrices).
struct UniformInfo {
  const char* name;
  int32_t floats;
};
const UniformInfo Uniforms[GlffUniformCount] = {
    {"uModelView", 16},        {"uProjection", 16},       {"uNormalMatrix", 9},     {"uNormalize", 1},
    {"uLightOn", 1},           {"uLightPosition", 4},     {"uLightAmbient", 4},     {"uLightDiffuse", 4},
    {"uLightSpecular", 4},     {"uSceneAmbient", 4},      {"uMaterialAmbient", 4},  {"uMaterialDiffuse", 4},
    {"uMaterialSpecular", 4},  {"uMaterialEmission", 4},  {"uShininess", 1},        {"uColourMaterial", 1},
    {"uSeparateSpecular", 1},  {"uClamp", 4},             {"uReplace", 1},
};

}  // namespace

bool GlffProgramBuild(GlffProgram* p, int parts) {
  char defines[64] = "";
  if (parts & GlffProgramLighting) std::strcat(defines, "#define LIGHTING\n");
  if (parts & GlffProgramTexturing) std::strcat(defines, "#define TEXTURING\n");
  if (parts & GlffProgramClamping) std::strcat(defines, "#define CLAMPING\n");
  const uint32_t vertex = Compile(GL_VERTEX_SHADER, defines, VertexSource);
  const uint32_t fragment = Compile(GL_FRAGMENT_SHADER, defines, FragmentSource);
  if (!vertex || !fragment) {
    ES(DeleteShader)(vertex);  // deleting 0 is ignored
    ES(DeleteShader)(fragment);
    return false;
  }
  const uint32_t program = ES(CreateProgram)();
  ES(AttachShader)(program, vertex);
  ES(AttachShader)(program, fragment);
  ES(BindAttribLocation)(program, GlffAttributePosition, "aPosition");
  ES(BindAttribLocation)(program, GlffAttributeColour, "aColour");
  ES(BindAttribLocation)(program, GlffAttributeNormal, "aNormal");
  ES(BindAttribLocation)(program, GlffAttributeTexCoord, "aTexCoord");
  ES(LinkProgram)(program);
  ES(DeleteShader)(vertex);
  ES(DeleteShader)(fragment);
  if (!Built(program, true)) {
    ES(DeleteProgram)(program);
    return false;
  }
  *p = GlffProgram{};
  p->program = program;
  for (int u = 0; u < GlffUniformCount; ++u) p->at[u] = int32_t(ES(GetUniformLocation)(program, Uniforms[u].name));
  ES(UseProgram)(program);
  ES(Uniform1i)(ES(GetUniformLocation)(program, "uTexture"), 0);  // texture unit 0, for good
  return true;
}

int32_t GlffUniformFloats(int uniform) { return Uniforms[uniform].floats; }
