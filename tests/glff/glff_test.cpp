// The fixed-function layer against the real thing: each scene is drawn once with Mesa's own GL 1.1
// pipeline (a desktop compatibility context) and once through the layer on OpenGL ES 3, and the
// two pictures must agree. Both contexts are Mesa's software renderer, headless.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/glff/glff.h"
#include "platform/offline/egl_target.h"
#include "platform/offline/png_write.h"

namespace {

constexpr int Width = 160, Height = 120;

// What the layer sends to ES, counted on its way: the layer's calls land on the definitions below
// (this program's own symbols come before the GL library's), which count and pass them on.
struct Traffic {
  int64_t vertexBytes, indexBytes;  // sent to array and element buffers
  int uniforms;                     // uniform values set
  int draws;
};
Traffic Sent;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

}  // namespace

extern "C" {
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  static const auto real = Real<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
  if (data) (target == GL_ELEMENT_ARRAY_BUFFER ? Sent.indexBytes : Sent.vertexBytes) += size;
  real(target, size, data, usage);
}
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  static const auto real = Real<void (*)(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData");
  (target == GL_ELEMENT_ARRAY_BUFFER ? Sent.indexBytes : Sent.vertexBytes) += size;
  real(target, offset, size, data);
}
void glUniform1f(GLint at, GLfloat v) {
  static const auto real = Real<void (*)(GLint, GLfloat)>("glUniform1f");
  Sent.uniforms += 1;
  real(at, v);
}
void glUniform4fv(GLint at, GLsizei count, const GLfloat* v) {
  static const auto real = Real<void (*)(GLint, GLsizei, const GLfloat*)>("glUniform4fv");
  Sent.uniforms += count;
  real(at, count, v);
}
void glUniformMatrix3fv(GLint at, GLsizei count, GLboolean transpose, const GLfloat* v) {
  static const auto real = Real<void (*)(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix3fv");
  Sent.uniforms += count;
  real(at, count, transpose, v);
}
void glUniformMatrix4fv(GLint at, GLsizei count, GLboolean transpose, const GLfloat* v) {
  static const auto real = Real<void (*)(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix4fv");
  Sent.uniforms += count;
  real(at, count, transpose, v);
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static const auto real = Real<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  Sent.draws += 1;
  real(mode, count, type, indices);
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = Real<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  Sent.draws += 1;
  real(mode, first, count);
}
}  // extern "C"

namespace {

// The calls a scene makes, from one of the two implementations.
struct Gl {
  void (*Enable)(uint32_t);
  void (*Disable)(uint32_t);
  void (*BlendFunc)(uint32_t, uint32_t);
  void (*ClearColor)(float, float, float, float);
  void (*Clear)(uint32_t);
  void (*DepthFunc)(uint32_t);
  void (*Lightfv)(uint32_t, uint32_t, const float*);
  void (*LightModelfv)(uint32_t, const float*);
  void (*LightModeli)(uint32_t, int32_t);
  void (*Materialfv)(uint32_t, uint32_t, const float*);
  void (*Materialf)(uint32_t, uint32_t, float);
  void (*ColorMaterial)(uint32_t, uint32_t);
  void (*MatrixMode)(uint32_t);
  void (*PushMatrix)();
  void (*PopMatrix)();
  void (*Translatef)(float, float, float);
  void (*Rotatef)(float, float, float, float);
  void (*MultMatrixf)(const float*);
  void (*Frustum)(double, double, double, double, double, double);
  void (*Begin)(uint32_t);
  void (*End)();
  void (*Vertex3f)(float, float, float);
  void (*TexCoord2f)(float, float);
  void (*Color4f)(float, float, float, float);
  void (*Color4fv)(const float*);
  void (*EnableClientState)(uint32_t);
  void (*DisableClientState)(uint32_t);
  void (*VertexPointer)(int32_t, uint32_t, int32_t, const void*);
  void (*NormalPointer)(uint32_t, int32_t, const void*);
  void (*TexCoordPointer)(int32_t, uint32_t, int32_t, const void*);
  void (*DrawElements)(uint32_t, int32_t, uint32_t, const void*);
  void (*GenTextures)(int32_t, uint32_t*);
  void (*BindTexture)(uint32_t, uint32_t);
  void (*TexParameteri)(uint32_t, uint32_t, int32_t);
  void (*TexEnvi)(uint32_t, uint32_t, int32_t);
  void (*TexImage2D)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*);
  uint32_t (*GenLists)(int32_t);
  void (*NewList)(uint32_t, uint32_t);
  void (*EndList)();
  void (*CallList)(uint32_t);
  void (*GetFloatv)(uint32_t, float*);
};

const Gl Desktop = {glEnable, glDisable, glBlendFunc, glClearColor, glClear, glDepthFunc, glLightfv, glLightModelfv,
                    glLightModeli, glMaterialfv, glMaterialf, glColorMaterial, glMatrixMode, glPushMatrix,
                    glPopMatrix, glTranslatef, glRotatef, glMultMatrixf, glFrustum, glBegin, glEnd, glVertex3f,
                    glTexCoord2f, glColor4f, glColor4fv, glEnableClientState, glDisableClientState,
                    glVertexPointer, glNormalPointer, glTexCoordPointer, glDrawElements, glGenTextures,
                    glBindTexture, glTexParameteri, glTexEnvi, glTexImage2D, glGenLists, glNewList, glEndList,
                    glCallList, glGetFloatv};

const Gl Layer = {GlffEnable, GlffDisable, GlffBlendFunc, GlffClearColor, GlffClear, GlffDepthFunc, GlffLightfv,
                  GlffLightModelfv, GlffLightModeli, GlffMaterialfv, GlffMaterialf, GlffColorMaterial,
                  GlffMatrixMode, GlffPushMatrix, GlffPopMatrix, GlffTranslatef, GlffRotatef, GlffMultMatrixf,
                  GlffFrustum, GlffBegin, GlffEnd, GlffVertex3f, GlffTexCoord2f, GlffColor4f, GlffColor4fv,
                  GlffEnableClientState, GlffDisableClientState, GlffVertexPointer, GlffNormalPointer,
                  GlffTexCoordPointer, GlffDrawElements, GlffGenTextures, GlffBindTexture, GlffTexParameteri,
                  GlffTexEnvi, GlffTexImage2D, GlffGenLists, GlffNewList, GlffEndList, GlffCallList, GlffGetFloatv};

// ---- An OpenGL ES 3 context on the same surfaceless display, RGB without alpha ----
EGLDisplay EsDisplay = EGL_NO_DISPLAY;
EGLSurface EsSurface = EGL_NO_SURFACE;
EGLContext EsContext = EGL_NO_CONTEXT;

bool EsContextCreate() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return false;
  EsDisplay = getPlatformDisplay(0x31DD /* surfaceless */, EGL_DEFAULT_DISPLAY, nullptr);
  if (EsDisplay == EGL_NO_DISPLAY || !eglInitialize(EsDisplay, nullptr, nullptr)) return false;
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_RED_SIZE, 8,
                           EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 0, EGL_DEPTH_SIZE, 24, EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  eglChooseConfig(EsDisplay, wanted, configs, 64, &count);
  for (EGLint i = 0; i < count; ++i) {
    EGLint alpha = 0;
    eglGetConfigAttrib(EsDisplay, configs[i], EGL_ALPHA_SIZE, &alpha);
    if (alpha != 0) continue;
    const EGLint surface[] = {EGL_WIDTH, Width, EGL_HEIGHT, Height, EGL_NONE};
    EsSurface = eglCreatePbufferSurface(EsDisplay, configs[i], surface);
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EsContext = eglCreateContext(EsDisplay, configs[i], EGL_NO_CONTEXT, attributes);
    eglBindAPI(EGL_OPENGL_API);
    return EsSurface != EGL_NO_SURFACE && EsContext != EGL_NO_CONTEXT;
  }
  return false;
}

std::vector<uint8_t> ReadRgb() {
  std::vector<uint8_t> rgba(size_t(Width) * Height * 4), rgb;
  glFinish();
  glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (int y = Height - 1; y >= 0; --y)
    for (int x = 0; x < Width; ++x)
      for (int k = 0; k < 3; ++k) rgb.push_back(rgba[(size_t(y) * Width + x) * 4 + k]);
  return rgb;
}

// ---- Scenes ----
const float LightAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const float LightDiffuse[4] = {0.9f, 0.9f, 0.9f, 1.0f};
const float White[4] = {1, 1, 1, 1};
const float LightPosition[4] = {-200.0f, 3000.0f, 500.0f, 1.0f};

// The show's camera and light: a frustum, the positional light 0, colour material and the
// specular term added after texturing.
void ShowState(const Gl& gl) {
  gl.Lightfv(GL_LIGHT0, GL_AMBIENT, LightAmbient);
  gl.Lightfv(GL_LIGHT0, GL_DIFFUSE, LightDiffuse);
  gl.Lightfv(GL_LIGHT0, GL_SPECULAR, White);
  gl.Lightfv(GL_LIGHT0, GL_POSITION, LightPosition);
  gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, LightAmbient);
  gl.Enable(GL_LIGHT0);
  gl.Materialfv(GL_FRONT_AND_BACK, GL_SPECULAR, White);
  gl.Materialf(GL_FRONT_AND_BACK, GL_SHININESS, 12.0f);
  gl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  gl.Enable(GL_COLOR_MATERIAL);
  gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  gl.DepthFunc(GL_LESS);
  gl.MatrixMode(GL_PROJECTION);
  gl.Frustum(-0.8, 0.8, -0.6, 0.6, 1, 50000);
  gl.MatrixMode(GL_MODELVIEW);
  gl.Translatef(0, 0, -1.0001f);
}

// A texture of 8 x 8 with bright edges, so that how the edges filter shows.
uint32_t Checker(const Gl& gl, int32_t wrap) {
  std::vector<uint8_t> pixels(8 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &pixels[size_t(y * 8 + x) * 4];
      const bool edge = x == 0 || y == 0 || x == 7 || y == 7;
      p[0] = edge ? 250 : uint8_t(((x + y) & 1) ? 200 : 40);
      p[1] = edge ? 220 : uint8_t(x * 30);
      p[2] = edge ? 30 : uint8_t(y * 30);
      p[3] = uint8_t(edge ? 255 : 128 + x * 10);
    }
  uint32_t name = 0;
  gl.GenTextures(1, &name);
  gl.BindTexture(GL_TEXTURE_2D, name);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return name;
}

void Quad(const Gl& gl, float x, float y, float half, float s0, float s1) {
  gl.Begin(GL_QUADS);
  gl.TexCoord2f(s0, s0);
  gl.Vertex3f(x - half, y - half, 0);
  gl.TexCoord2f(s1, s0);
  gl.Vertex3f(x + half, y - half, 0);
  gl.TexCoord2f(s1, s1);
  gl.Vertex3f(x + half, y + half, 0);
  gl.TexCoord2f(s0, s1);
  gl.Vertex3f(x - half, y + half, 0);
  gl.End();
}

// A ring of quads around the z axis with normals shorter than 1, as the kit's averaged normals
// are: lighting must use them as they are.
struct Ring {
  std::vector<float> positions, normals, texCoords;
  std::vector<uint32_t> indices;
  Ring() {
    const int n = 24;
    for (int i = 0; i <= n; ++i) {
      const float a = 6.2831853f * float(i) / float(n);
      for (int side = 0; side < 2; ++side) {
        positions.insert(positions.end(), {std::cos(a) * 0.3f, std::sin(a) * 0.3f, side ? 0.12f : -0.12f});
        normals.insert(normals.end(), {std::cos(a) * 0.8f, std::sin(a) * 0.8f, side ? 0.3f : -0.3f});
        texCoords.insert(texCoords.end(), {float(i) / float(n) * 2.0f, float(side)});
      }
    }
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
      const uint32_t a = 2 * i, b = a + 1, c = a + 3, d = a + 2;
      indices.insert(indices.end(), {a, d, b, c, b, d});
    }
  }
};

void DrawRing(const Gl& gl, const Ring& ring, const float* positions = nullptr) {
  gl.EnableClientState(GL_VERTEX_ARRAY);
  gl.VertexPointer(3, GL_FLOAT, 0, positions ? positions : ring.positions.data());
  gl.EnableClientState(GL_NORMAL_ARRAY);
  gl.NormalPointer(GL_FLOAT, 0, ring.normals.data());
  gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
  gl.TexCoordPointer(2, GL_FLOAT, 0, ring.texCoords.data());
  gl.DrawElements(GL_TRIANGLES, int32_t(ring.indices.size()), GL_UNSIGNED_INT, ring.indices.data());
  gl.DisableClientState(GL_VERTEX_ARRAY);
  gl.DisableClientState(GL_NORMAL_ARRAY);
  gl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void LitRing(const Gl& gl) {
  static const Ring ring;
  ShowState(gl);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_CULL_FACE);
  gl.Enable(GL_LIGHTING);
  gl.Translatef(0, 0, -0.7f);
  gl.Rotatef(65, 0.6f, 0.1f, 0.4f);
  gl.Color4f(0.9f, 0.5f, 0.2f, 1);
  DrawRing(gl, ring);
}

void LitTexturedRing(const Gl& gl) {
  static const Ring ring;
  ShowState(gl);
  const uint32_t texture = Checker(gl, GL_REPEAT);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_LIGHTING);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.Translatef(0.1f, -0.05f, -0.7f);
  gl.Rotatef(-40, 1, 0.2f, 0);
  gl.Color4f(1, 1, 1, 1);
  DrawRing(gl, ring);
}

// Captions: a clamped texture blended with the destination's alpha (1: no alpha bits).
void ClampedBlend(const Gl& gl) {
  ShowState(gl);
  gl.ClearColor(0.25f, 0.25f, 0.25f, 0);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  const uint32_t texture = Checker(gl, GL_CLAMP);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.BlendFunc(GL_SRC_ALPHA, GL_DST_ALPHA);
  gl.Enable(GL_BLEND);
  gl.Color4f(1, 1, 1, 0.7f);
  Quad(gl, -0.25f, 0, 0.3f, 0.0f, 1.0f);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Color4f(0.5f, 1, 1, 0.5f);
  Quad(gl, 0.3f, 0.1f, 0.25f, -0.2f, 1.2f);  // past both edges: the border shows
}

// Tiles: a repeating texture in immediate mode with the matrix stack.
void RepeatedTiles(const Gl& gl) {
  ShowState(gl);
  const uint32_t texture = Checker(gl, GL_REPEAT);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  for (int i = 0; i < 4; ++i) {
    gl.PushMatrix();
    gl.Translatef(-0.45f + 0.3f * float(i), 0.1f * float(i % 2), 0);
    gl.Rotatef(15.0f * float(i), 0, 0, 1);
    gl.Color4f(1, 0.8f, 0.6f, 1);
    Quad(gl, 0, 0, 0.16f, -0.5f, 1.5f);
    gl.PopMatrix();
  }
}

// A display list of a lit, textured draw under a matrix: nothing is drawn while compiling, the
// list draws it later under another matrix.
void DisplayList(const Gl& gl) {
  static const Ring ring;
  ShowState(gl);
  const uint32_t texture = Checker(gl, GL_REPEAT);
  const float matrix[16] = {1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0.05f, 0, -0.7f, 1};
  const float colour[4] = {0.4f, 0.9f, 0.6f, 1};
  const uint32_t list = gl.GenLists(1);
  gl.NewList(list, GL_COMPILE);
  gl.PushMatrix();
  gl.Color4fv(colour);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.MultMatrixf(matrix);
  DrawRing(gl, ring);
  gl.Disable(GL_TEXTURE_2D);
  gl.PopMatrix();
  gl.EndList();
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_LIGHTING);
  gl.Rotatef(30, 0, 0, 1);
  gl.CallList(list);
}

// State that changes between draws with one program, arrays rewritten in place at the same
// address, and immediate-mode and array draws taking turns: each draw must show every change.
void ChangesBetweenDraws(const Gl& gl) {
  static const Ring ring;
  std::vector<float> positions = ring.positions;
  ShowState(gl);
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_LIGHTING);
  gl.Translatef(-0.3f, 0.15f, -0.9f);
  gl.Color4f(0.9f, 0.5f, 0.2f, 1);
  DrawRing(gl, ring, positions.data());
  for (size_t i = 0; i < positions.size(); i += 3) {  // squashed and moved right, same address
    positions[i] = positions[i] * 0.6f + 0.55f;
    positions[i + 1] = positions[i + 1] * 0.5f - 0.2f;
  }
  gl.Color4f(0.2f, 0.6f, 0.9f, 1);
  gl.Disable(GL_LIGHT0);  // ambient light alone
  DrawRing(gl, ring, positions.data());
  gl.Enable(GL_LIGHT0);
  gl.Disable(GL_LIGHTING);
  gl.Color4f(0.8f, 0.8f, 0.3f, 1);
  Quad(gl, 0.25f, 0.35f, 0.1f, 0, 1);
  gl.Enable(GL_LIGHTING);
  gl.Translatef(0.15f, -0.4f, 0);  // moved while the unlit program drew
  gl.Rotatef(50, 1, 0, 0);
  gl.Color4f(0.3f, 0.9f, 0.3f, 1);
  DrawRing(gl, ring, positions.data());
}

// Immediate-mode quads among other draws, overlapping without depth test so that order shows:
// two textures, an untextured quad between them, and an array draw over them, then a quad over it.
void QuadsAmongDraws(const Gl& gl) {
  static const Ring ring;
  ShowState(gl);
  const uint32_t checker = Checker(gl, GL_REPEAT);
  const uint8_t plain[4 * 4] = {40, 90, 250, 255, 40, 90, 250, 255, 40, 90, 250, 255, 40, 90, 250, 255};
  uint32_t blue = 0;
  gl.GenTextures(1, &blue);
  gl.BindTexture(GL_TEXTURE_2D, blue);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, plain);
  gl.Color4f(1, 1, 1, 1);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, checker);
  Quad(gl, -0.3f, 0, 0.2f, 0, 1);
  gl.Disable(GL_TEXTURE_2D);
  gl.Color4f(0.9f, 0.3f, 0.3f, 1);
  Quad(gl, -0.1f, 0.1f, 0.15f, 0, 1);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, blue);
  gl.Color4f(1, 1, 1, 1);
  Quad(gl, 0.1f, 0, 0.2f, 0, 1);
  gl.Disable(GL_TEXTURE_2D);
  gl.Color4f(0.3f, 0.9f, 0.3f, 1);
  gl.PushMatrix();
  gl.Translatef(0, 0, -0.4f);
  gl.Rotatef(80, 1, 0, 0);  // seen from the side: a band across the quads
  DrawRing(gl, ring);
  gl.PopMatrix();
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, checker);
  gl.Color4f(1, 1, 1, 1);
  Quad(gl, 0.3f, 0.05f, 0.1f, 0, 1);
  gl.Disable(GL_TEXTURE_2D);
}

// Overlapping blended quads under one matrix, each pair split by a change that the second must
// show and the first must not: a draw held back to join the next must be drawn before the change.
void HeldQuadsMeetChanges(const Gl& gl) {
  ShowState(gl);
  const uint32_t texture = Checker(gl, GL_REPEAT);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Enable(GL_BLEND);
  gl.Enable(GL_TEXTURE_2D);
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.Color4f(1, 1, 1, 0.8f);
  Quad(gl, -0.45f, 0.2f, 0.12f, -0.5f, 1.5f);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);  // the texture's edges change
  Quad(gl, -0.3f, 0.25f, 0.12f, -0.5f, 1.5f);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  Quad(gl, -0.15f, 0.2f, 0.12f, 0, 1);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  Quad(gl, -0.05f, 0.25f, 0.12f, 0, 1);
  gl.BlendFunc(GL_ONE, GL_ONE);
  Quad(gl, 0.05f, 0.2f, 0.12f, 0, 1);
  gl.Disable(GL_BLEND);
  Quad(gl, 0.15f, 0.25f, 0.12f, 0, 1);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.Disable(GL_TEXTURE_2D);  // the switch alone, ES untouched
  gl.Color4f(0.2f, 0.9f, 0.3f, 0.6f);
  Quad(gl, 0.3f, 0.25f, 0.12f, 0, 1);
  gl.Enable(GL_TEXTURE_2D);
  gl.Color4f(1, 1, 1, 0.8f);
  Quad(gl, 0.45f, 0.2f, 0.12f, 0, 1);
  // New contents for the bound texture: the quad before keeps the old.
  std::vector<uint8_t> red(8 * 8 * 4);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = 230, red[i + 1] = 40, red[i + 2] = 60, red[i + 3] = 200;
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
  Quad(gl, 0.55f, 0.3f, 0.12f, 0, 1);
  gl.PushMatrix();
  gl.Translatef(0, -0.35f, 0);  // a row lower: the same quads under another matrix
  Quad(gl, -0.4f, 0, 0.12f, 0, 1);
  gl.PopMatrix();
  Quad(gl, -0.3f, -0.2f, 0.12f, 0, 1);
  gl.Disable(GL_TEXTURE_2D);
  gl.Disable(GL_BLEND);
}

struct Scene {
  const char* name;
  void (*draw)(const Gl&);
};

const Scene Scenes[] = {
    {"lit_ring", LitRing},
    {"lit_textured_ring", LitTexturedRing},
    {"clamped_blend", ClampedBlend},
    {"repeated_tiles", RepeatedTiles},
    {"display_list", DisplayList},
    {"changes_between_draws", ChangesBetweenDraws},
    {"quads_among_draws", QuadsAmongDraws},
    {"held_quads_meet_changes", HeldQuadsMeetChanges},
};

class GlffTest : public ::testing::TestWithParam<Scene> {
 protected:
  static void SetUpTestSuite() {
    ready = EglTargetCreate(&desktop, Width, Height) && (EsContext != EGL_NO_CONTEXT || EsContextCreate());
  }
  static void TearDownTestSuite() { EglTargetDestroy(&desktop); }
  static inline EglTarget desktop;
  static inline bool ready;
};

std::vector<uint8_t> DrawDesktop(const Scene& scene, EglTarget* desktop) {
  EglTargetMakeCurrent(desktop);
  glViewport(0, 0, Width, Height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  scene.draw(Desktop);
  std::vector<uint8_t> rgb = ReadRgb();
  glPopAttrib();
  return rgb;
}

std::vector<uint8_t> DrawLayer(const Scene& scene) {
  eglMakeCurrent(EsDisplay, EsSurface, EsSurface, EsContext);
  EXPECT_TRUE(GlffInit());
  GlffViewport(0, 0, Width, Height);
  GlffClearColor(0, 0, 0, 0);
  GlffClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  scene.draw(Layer);
  GlffFlush();  // as a frame ends
  std::vector<uint8_t> rgb = ReadRgb();
  GlffShutdown();
  return rgb;
}

TEST_P(GlffTest, DrawsAsTheFixedFunctionPipeline) {
  if (!ready) GTEST_SKIP() << "no headless desktop and ES contexts here";
  const Scene& scene = GetParam();
  const std::vector<uint8_t> expected = DrawDesktop(scene, &desktop);
  const std::vector<uint8_t> got = DrawLayer(scene);
  ASSERT_EQ(expected.size(), got.size());
  int differing = 0, largest = 0, lit = 0;
  for (size_t i = 0; i < got.size(); i += 3) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(expected[i + k]) - int(got[i + k])));
    largest = std::max(largest, d);
    if (d > 4) differing += 1;
    if (expected[i] + expected[i + 1] + expected[i + 2] > 30) lit += 1;
  }
  if (const char* folder = std::getenv("GLFF_TEST_PNG")) {
    PngWriteRgb((std::string(folder) + "/" + scene.name + "-gl.png").c_str(), Width, Height, expected.data());
    PngWriteRgb((std::string(folder) + "/" + scene.name + "-glff.png").c_str(), Width, Height, got.data());
  }
  EXPECT_GT(lit, Width * Height / 100) << "the scene should cover part of the picture";
  // Rasterisation of shared edges may differ by a pixel here and there; nothing else.
  EXPECT_LE(differing, Width * Height / 200) << "largest channel difference " << largest;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GlffTest, ::testing::ValuesIn(Scenes),
                         [](const ::testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

// Queries read back the layer's own state: the matrices after the stack's operations.
TEST(GlffState, MatricesMatchTheFixedFunctionPipeline) {
  EglTarget desktop{};
  if (!EglTargetCreate(&desktop, Width, Height) || !(EsContext != EGL_NO_CONTEXT || EsContextCreate()))
    GTEST_SKIP() << "no headless desktop and ES contexts here";
  auto run = [](const Gl& gl, float* modelView, float* projection) {
    gl.MatrixMode(GL_PROJECTION);
    gl.Frustum(-0.8, 0.8, -0.6, 0.6, 1, 50000);
    gl.MatrixMode(GL_MODELVIEW);
    gl.Translatef(0, 0, -1.0001f);
    gl.PushMatrix();
    gl.Rotatef(33, 0.6f, 0.1f, 0.4f);
    gl.PushMatrix();
    gl.Translatef(5, 6, 7);
    gl.PopMatrix();
    const float m[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    gl.MultMatrixf(m);
    gl.GetFloatv(GL_MODELVIEW_MATRIX, modelView);
    gl.GetFloatv(GL_PROJECTION_MATRIX, projection);
    gl.PopMatrix();
  };
  float expectedModelView[16], expectedProjection[16], modelView[16], projection[16];
  EglTargetMakeCurrent(&desktop);
  run(Desktop, expectedModelView, expectedProjection);
  eglMakeCurrent(EsDisplay, EsSurface, EsSurface, EsContext);
  ASSERT_TRUE(GlffInit());
  run(Layer, modelView, projection);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(modelView[i], expectedModelView[i], 1e-5f) << "model-view element " << i;
    EXPECT_NEAR(projection[i], expectedProjection[i], 1e-5f * std::fabs(expectedProjection[i]) + 1e-6f)
        << "projection element " << i;
  }
  GlffShutdown();
  EglTargetDestroy(&desktop);
}

// ---- What a frame sends: only what changed since the last draw ----

// The show's state at the start of each frame, as the show sets it.
void FrameStart() {
  GlffMatrixMode(GL_PROJECTION);
  GlffLoadIdentity();
  GlffMatrixMode(GL_MODELVIEW);
  GlffLoadIdentity();
  ShowState(Layer);
}

const Ring TrafficRing;
const int64_t RingVertexBytes = int64_t(TrafficRing.positions.size() * sizeof(float));  // positions or normals
const int64_t RingTexCoordBytes = int64_t(TrafficRing.texCoords.size() * sizeof(float));

// Gears: one unchanged lit mesh drawn eight times a frame under eight matrices.
void LitMeshUnderMatrices(int, uint32_t) {
  FrameStart();
  GlffEnable(GL_LIGHTING);
  GlffEnable(GL_DEPTH_TEST);
  GlffTranslatef(0, 0, -3);
  for (int k = 0; k < 8; ++k) {
    GlffPushMatrix();
    GlffRotatef(45.0f * float(k), 0, 0, 1);
    GlffTranslatef(0.6f, 0, 0);
    DrawRing(Layer, TrafficRing);
    GlffPopMatrix();
  }
  GlffDisable(GL_LIGHTING);
  GlffDisable(GL_DEPTH_TEST);
}

// Ribbons: two textured meshes whose positions the client rewrites every frame; their texture
// coordinates and indices are separate arrays of equal contents.
void RewrittenRibbons(int frame, uint32_t texture) {
  static std::vector<float> positions[2] = {TrafficRing.positions, TrafficRing.positions};
  static std::vector<float> texCoords[2] = {TrafficRing.texCoords, TrafficRing.texCoords};
  static std::vector<uint32_t> indices[2] = {TrafficRing.indices, TrafficRing.indices};
  FrameStart();
  GlffEnable(GL_TEXTURE_2D);
  GlffBindTexture(GL_TEXTURE_2D, texture);
  GlffTranslatef(0, 0, -1);
  for (int i = 0; i < 2; ++i) {
    for (size_t v = 0; v < positions[i].size(); v += 3) positions[i][v] = TrafficRing.positions[v] + 0.01f * float(frame) + 0.3f * float(i);
    GlffEnableClientState(GL_VERTEX_ARRAY);
    GlffVertexPointer(3, GL_FLOAT, 0, positions[i].data());
    GlffEnableClientState(GL_TEXTURE_COORD_ARRAY);
    GlffTexCoordPointer(2, GL_FLOAT, 0, texCoords[i].data());
    GlffDrawElements(GL_TRIANGLES, int32_t(indices[i].size()), GL_UNSIGNED_INT, indices[i].data());
    GlffDisableClientState(GL_VERTEX_ARRAY);
    GlffDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  GlffDisable(GL_TEXTURE_2D);
}

// A mesh with normals drawn without lighting: the program reads no normals.
void UnlitMeshWithNormals(int, uint32_t) {
  FrameStart();
  GlffTranslatef(0, 0, -1);
  DrawRing(Layer, TrafficRing);
}

// Tiles: sixteen textured immediate-mode quads, each at its own place and under its own matrix,
// growing from frame to frame.
void ImmediateTiles(int frame, uint32_t texture) {
  FrameStart();
  for (int i = 0; i < 16; ++i) {
    GlffPushMatrix();
    GlffTranslatef(0, 0.01f * float(i % 4), 0);
    GlffEnable(GL_TEXTURE_2D);
    GlffBindTexture(GL_TEXTURE_2D, texture);
    Quad(Layer, 0.1f * float(i % 4) - 0.2f, 0.1f * float(i / 4) - 0.2f, 0.04f + 0.005f * float(frame), 0, 1);
    GlffDisable(GL_TEXTURE_2D);
    GlffPopMatrix();
  }
}

// The tile wall: rows of textured quads, the upper half under one matrix and the lower under
// another, each quad switching texturing on and off around it as the show's quads do.
void TileWall(int frame, uint32_t texture) {
  FrameStart();
  GlffEnable(GL_BLEND);
  for (int i = 0; i < 16; ++i) {
    GlffPushMatrix();
    GlffTranslatef(0, i < 8 ? -0.02f * float(frame) : 0.02f * float(frame), 0);
    GlffEnable(GL_TEXTURE_2D);
    GlffBindTexture(GL_TEXTURE_2D, texture);
    Quad(Layer, 0.1f * float(i % 4) - 0.2f, 0.1f * float(i / 4) - 0.2f, 0.04f, 0, 1);
    GlffDisable(GL_TEXTURE_2D);
    GlffPopMatrix();
  }
  GlffDisable(GL_BLEND);
}

struct TrafficCase {
  const char* name;
  void (*frame)(int frame, uint32_t texture);
  int64_t vertexBytes[2];   // sent to array buffers in the first and the second frame
  int64_t secondIndexBytes;  // sent to element buffers in the second frame
  int secondUniforms;        // uniform values the second frame may set at most
  int secondDraws;           // ES draws the second frame may make at most
};

constexpr int64_t QuadBytes = 4 * 12 * sizeof(float);  // an immediate vertex: position, colour, normal, texture

const TrafficCase TrafficCases[] = {
    // Texture coordinates are enabled but not read without texturing; per draw only the
    // model-view matrix and the normal matrix change.
    {"lit_mesh_under_matrices", LitMeshUnderMatrices, {2 * RingVertexBytes, 0}, 0, 8 * 2, 8},
    {"rewritten_ribbons", RewrittenRibbons, {2 * RingVertexBytes + RingTexCoordBytes, 2 * RingVertexBytes}, 0, 0, 2},
    {"unlit_mesh_with_normals", UnlitMeshWithNormals, {RingVertexBytes, 0}, 0, 0, 1},
    {"immediate_tiles", ImmediateTiles, {16 * QuadBytes, 16 * QuadBytes}, 0, 16, 16},
    // Quads under the same state go to ES as one draw; the matrices differ in the second frame.
    {"tile_wall", TileWall, {16 * QuadBytes, 16 * QuadBytes}, 0, 2, 2},
};

class GlffTraffic : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(GlffTraffic, AFrameSendsOnlyWhatChanged) {
  if (EsContext == EGL_NO_CONTEXT && !EsContextCreate()) GTEST_SKIP() << "no headless ES context here";
  const TrafficCase& c = GetParam();
  eglMakeCurrent(EsDisplay, EsSurface, EsSurface, EsContext);
  ASSERT_TRUE(GlffInit());
  GlffViewport(0, 0, Width, Height);
  const uint32_t texture = Checker(Layer, GL_REPEAT);
  Traffic frames[2];
  for (int f = 0; f < 2; ++f) {
    Sent = Traffic{};
    GlffClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    c.frame(f, texture);
    GlffFlush();
    frames[f] = Sent;
  }
  const std::vector<uint8_t> picture = ReadRgb();
  GlffShutdown();
  int lit = 0;
  for (size_t i = 0; i < picture.size(); i += 3) lit += picture[i] + picture[i + 1] + picture[i + 2] > 30;
  EXPECT_GT(lit, 0) << "the frames should draw something";
  EXPECT_GT(frames[1].draws, 0);
  EXPECT_LE(frames[1].draws, c.secondDraws) << "second frame";
  EXPECT_EQ(frames[0].vertexBytes, c.vertexBytes[0]) << "first frame";
  EXPECT_EQ(frames[1].vertexBytes, c.vertexBytes[1]) << "second frame";
  EXPECT_EQ(frames[1].indexBytes, c.secondIndexBytes) << "second frame";
  EXPECT_LE(frames[1].uniforms, c.secondUniforms) << "second frame, " << frames[1].draws << " draws";
}

INSTANTIATE_TEST_SUITE_P(Frames, GlffTraffic, ::testing::ValuesIn(TrafficCases),
                         [](const ::testing::TestParamInfo<TrafficCase>& info) { return std::string(info.param.name); });

}  // namespace
