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

// Frames read back through two pixel buffers, one frame behind: the read of a frame is queued
// when it is finished, and its pixels are fetched at the next frame's swap, so that the show
// draws the next frame while the rasterizer still works on this one. Rows come as glReadPixels
// gives them: RGBA, bottom row first.
struct EglReadback {
  uint32_t buffers[2];  // GL buffer names
  int32_t width, height;
  int32_t pending;      // the buffer holding a queued read, or -1
};

// Makes the buffers for frames of that size; false when GL cannot give them (out of memory).
bool EglReadbackCreate(EglReadback* r, int32_t width, int32_t height);
void EglReadbackDestroy(EglReadback* r);
// Queues the read of the current frame into the buffer not pending; returns the one that was
// pending before (-1: none), whose pixels EglReadbackFetch then copies out.
int32_t EglReadbackQueue(EglReadback* r);
// Copies a queued frame out of buffer `slot` (waiting for the rasterizer if it must); false when
// the buffer cannot be mapped.
bool EglReadbackFetch(EglReadback* r, int32_t slot, uint8_t* rgba);
