// Headless OpenGL through Mesa's surfaceless EGL platform: a desktop compatibility context
// drawing into a pbuffer of RGB 8-8-8 without alpha bits and the deepest depth buffer on offer.
#pragma once

#include <cstdint>

constexpr int32_t EglMaxTurns = 8;

struct EglTarget {
  void* surface;  // EGLSurface drawn into now
  void* context;  // EGLContext
  int32_t width, height;
  // Frames in turns: pbuffers of the same size drawn into one after the other (0: only `surface`).
  void* turns[EglMaxTurns];
  int32_t turnCount, turn;
  void* reader;   // EGLContext that reads them
  void* readerDraw;  // a 1x1 pbuffer the reader draws into (it draws nothing)
};

// Creates a pbuffer of that size and a context for it; false (with a line on stderr) when the
// display, a fitting configuration, the surface or the context cannot be had.
bool EglTargetCreate(EglTarget* target, int32_t width, int32_t height);
void EglTargetDestroy(EglTarget* target);
bool EglTargetMakeCurrent(const EglTarget* target);  // null: no context current
bool EglTargetSwap(const EglTarget* target);

// Depth bits of the configuration the targets use (0 before the first successful create).
int32_t EglTargetDepthBits();

// Gives the target `count` pbuffers to draw frames into in turns, so that frames can be drawn
// while earlier ones are still rasterized; false when they cannot be had.
bool EglTargetAddTurns(EglTarget* target, int32_t count);
// Draws from now on into the next pbuffer of the turns (the target must be current); false when
// it cannot be made current (another thread holds it).
bool EglTargetTurn(EglTarget* target);
// Reads one of the turns' pbuffers (surface) as RGBX rows, bottom row first, on a thread other
// than the drawing one, where the reader context stays current without holding the pbuffer. Its
// frame must be finished (EglFenceWait) and the pbuffer current nowhere else. False when it
// cannot be made current.
bool EglTargetReadTurn(const EglTarget* target, void* surface, uint8_t* rgbx);

// A fence after every command issued so far on the current context; issuing it hands them to the
// rasterizer. Null when fences are not to be had: then the caller must finish the commands itself.
void* EglFenceAfterCommands();
// Waits, on any thread, until the fence's commands are done and deletes it (null: returns).
void EglFenceWait(void* fence);

// Reads the current framebuffer as tightly packed RGB rows, top row first.
void EglReadRgbTopDown(int32_t width, int32_t height, uint8_t* rgb);
