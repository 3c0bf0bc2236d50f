// A small fixed-function OpenGL 1.1 layer on OpenGL ES 3 / WebGL 2: exactly the state, matrices,
// lighting, texturing, immediate mode, vertex arrays and display lists that the show uses.
// Each GlffName does what the GL 1.1 call glName does; the web build maps those names onto these.
#pragma once

#include <cstdint>

// The GL 1.1 values the layer understands beyond those ES shares with it.
enum : uint32_t {
  GlffQuads = 0x0007,
  GlffTriangles = 0x0004,
  GlffCompile = 0x1300,
  GlffModelView = 0x1700,
  GlffProjection = 0x1701,
  GlffLighting = 0x0B50,
  GlffLight0 = 0x4000,
  GlffColorMaterialSwitch = 0x0B57,
  GlffTexture2d = 0x0DE1,
  GlffLineSmooth = 0x0B20,
  GlffPointSmooth = 0x0B10,
  GlffNormalize = 0x0BA1,
  GlffAmbient = 0x1200,
  GlffDiffuse = 0x1201,
  GlffSpecular = 0x1202,
  GlffPosition = 0x1203,
  GlffEmission = 0x1600,
  GlffShininess = 0x1601,
  GlffAmbientAndDiffuse = 0x1602,
  GlffLightModelAmbient = 0x0B53,
  GlffLightModelColorControl = 0x81F8,
  GlffSeparateSpecularColor = 0x81FA,
  GlffSingleColor = 0x81F9,
  GlffFront = 0x0404,
  GlffBack = 0x0405,
  GlffFrontAndBack = 0x0408,
  GlffVertexArray = 0x8074,
  GlffNormalArray = 0x8075,
  GlffColorArray = 0x8076,
  GlffTextureCoordArray = 0x8078,
  GlffTextureEnv = 0x2300,
  GlffTextureEnvMode = 0x2200,
  GlffModulate = 0x2100,
  GlffReplace = 0x1E01,
  GlffClamp = 0x2900,
  GlffClampToEdge = 0x812F,
  GlffRepeat = 0x2901,
  GlffTextureMagFilter = 0x2800,
  GlffTextureMinFilter = 0x2801,
  GlffTextureWrapS = 0x2802,
  GlffTextureWrapT = 0x2803,
  GlffLinear = 0x2601,
  GlffCurrentColor = 0x0B00,
  GlffModelViewMatrix = 0x0BA6,
  GlffProjectionMatrix = 0x0BA7,
  GlffColorClearValue = 0x0C22,
  GlffFloat = 0x1406,
  GlffUnsignedInt = 0x1405,
  GlffUnsignedShort = 0x1403,
  GlffUnsignedByte = 0x1401,
};

// Must be called with the ES / WebGL 2 context current, before any other call; again after a
// new context. False when the shaders cannot be built (the reason goes to stderr).
bool GlffInit();
// Forgets the layer's objects (the context that held them is gone or going).
void GlffShutdown();

// Draws what immediate mode holds back for joining with the next draw. Every call that reaches ES
// does it first; the backend calls it before it reads or shows the picture.
void GlffDrawHeld();

// State.
void GlffEnable(uint32_t cap);
void GlffDisable(uint32_t cap);
void GlffHint(uint32_t target, uint32_t mode);
void GlffBlendFunc(uint32_t source, uint32_t destination);
void GlffShadeModel(uint32_t mode);
void GlffDepthFunc(uint32_t func);
void GlffDepthRange(double nearValue, double farValue);
void GlffClearDepth(double depth);
void GlffClearColor(float r, float g, float b, float a);
void GlffClear(uint32_t mask);
void GlffViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GlffFinish();
void GlffFlush();
void GlffGetFloatv(uint32_t name, float* values);

// Lighting and material.
void GlffLightfv(uint32_t light, uint32_t name, const float* values);
void GlffLightModelfv(uint32_t name, const float* values);
void GlffLightModeli(uint32_t name, int32_t value);
void GlffMaterialfv(uint32_t face, uint32_t name, const float* values);
void GlffMaterialf(uint32_t face, uint32_t name, float value);
void GlffColorMaterial(uint32_t face, uint32_t mode);

// Matrices.
void GlffMatrixMode(uint32_t mode);
void GlffLoadIdentity();
void GlffPushMatrix();
void GlffPopMatrix();
void GlffTranslatef(float x, float y, float z);
void GlffRotatef(float angle, float x, float y, float z);
void GlffMultMatrixf(const float* m);
void GlffFrustum(double left, double right, double bottom, double top, double nearValue, double farValue);

// Immediate mode.
void GlffBegin(uint32_t mode);
void GlffEnd();
void GlffVertex3f(float x, float y, float z);
void GlffTexCoord2f(float s, float t);
void GlffNormal3f(float x, float y, float z);
void GlffColor4f(float r, float g, float b, float a);
void GlffColor3fv(const float* v);
void GlffColor4fv(const float* v);

// Client vertex arrays.
void GlffEnableClientState(uint32_t array);
void GlffDisableClientState(uint32_t array);
void GlffVertexPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void GlffNormalPointer(uint32_t type, int32_t stride, const void* pointer);
void GlffTexCoordPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void GlffColorPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void GlffDrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices);

// Textures.
void GlffGenTextures(int32_t count, uint32_t* names);
void GlffBindTexture(uint32_t target, uint32_t name);
void GlffTexParameteri(uint32_t target, uint32_t name, int32_t value);
void GlffTexEnvi(uint32_t target, uint32_t name, int32_t value);
void GlffTexImage2D(uint32_t target, int32_t level, int32_t internalFormat, int32_t width, int32_t height,
                    int32_t border, uint32_t format, uint32_t type, const void* pixels);

// Display lists. The show draws its render items directly, but the geometry kit's
// RenderItemsCompile records them into a list on every backend, so the browser keeps lists too.
uint32_t GlffGenLists(int32_t range);
void GlffNewList(uint32_t list, uint32_t mode);
void GlffEndList();
void GlffCallList(uint32_t list);
