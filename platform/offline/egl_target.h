// Headless OpenGL through Mesa's surfaceless EGL platform: a desktop compatibility context
// drawing into a pbuffer of RGB 8-8-8 without alpha bits and the deepest depth buffer on offer.
#pragma once

#include <cstdint>

struct EglTarget {
  void* surface;  // EGLSurface
  void* context;  // EGLContext
  int32_t width, height;
};

// Creates a pbuffer of that size and a context for it; false (with a line on stderr) when the
// display, a fitting configuration, the surface or the context cannot be had.
bool EglTargetCreate(EglTarget* target, int32_t width, int32_t height);
void EglTargetDestroy(EglTarget* target);
bool EglTargetMakeCurrent(const EglTarget* target);  // null: no context current
bool EglTargetSwap(const EglTarget* target);

// Depth bits of the configuration the targets use (0 before the first successful create).
int32_t EglTargetDepthBits();

// Reads the current framebuffer as tightly packed RGB rows, top row first.
void EglReadRgbTopDown(int32_t width, int32_t height, uint8_t* rgb);
