// Headless OpenGL targets on Mesa's surfaceless EGL platform.
#include "platform/offline/egl_target.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "platform/gl.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace {

// Shared by every target: the display and configuration are opened once by DisplayOpen, and
// eglDepthBits stays 0 until that succeeds.
EGLDisplay eglDisplay = EGL_NO_DISPLAY;
EGLConfig eglConfig = nullptr;
int32_t eglDepthBits = 0;

// The query's result is ignored, so an attribute that cannot be read counts as 0.
EGLint ConfigValue(EGLConfig config, EGLint attribute) {
  EGLint value = 0;
  eglGetConfigAttrib(eglDisplay, config, attribute, &value);
  return value;
}

// Opens the display once and picks the configuration: exactly 8 bits of red, green and blue,
// no alpha (destination alpha must read as 1 for the show's blends), single-sampled, pbuffer
// and desktop GL capable; among those the deepest depth buffer, then the fewest stencil bits.
bool DisplayOpen() {
  // eglConfig is set only at the end of a full success, so after any failure the next call tries
  // the whole open again.
  if (eglConfig) return true;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    std::fprintf(stderr, "EGL: eglGetPlatformDisplayEXT is missing\n");
    return false;
  }
  eglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  // Putting back EGL_NO_DISPLAY keeps EglTargetMakeCurrent and EglFenceAfterCommands treating the
  // display as never opened.
  if (eglDisplay == EGL_NO_DISPLAY || !eglInitialize(eglDisplay, &major, &minor)) {
    std::fprintf(stderr, "EGL: the surfaceless display cannot be opened\n");
    eglDisplay = EGL_NO_DISPLAY;
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    std::fprintf(stderr, "EGL: desktop OpenGL is not available\n");
    return false;
  }
  const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLConfig configs[256];
  EGLint count = 0;
  // eglChooseConfig treats the colour sizes as minimums, so the loop below checks the exact sizes
  // itself; a failed choice leaves no candidates.
  if (!eglChooseConfig(eglDisplay, wanted, configs, 256, &count)) count = 0;
  EGLConfig best = nullptr;
  EGLint bestDepth = -1, bestStencil = 0;
  // bestDepth starts at -1, so even a config without depth can win. For configs with depth and
  // stencil (24, 8), (24, 0) and (16, 0), the first is taken, the second replaces it for fewer
  // stencil bits, and the third loses on depth.
  for (EGLint i = 0; i < count; ++i) {
    EGLConfig c = configs[i];
    if (ConfigValue(c, EGL_RED_SIZE) != 8 || ConfigValue(c, EGL_GREEN_SIZE) != 8 ||
        ConfigValue(c, EGL_BLUE_SIZE) != 8 || ConfigValue(c, EGL_ALPHA_SIZE) != 0 ||
        ConfigValue(c, EGL_SAMPLES) != 0)
      continue;
    EGLint depth = ConfigValue(c, EGL_DEPTH_SIZE), stencil = ConfigValue(c, EGL_STENCIL_SIZE);
    if (depth > bestDepth || (depth == bestDepth && stencil < bestStencil)) {
      best = c;
      bestDepth = depth;
      bestStencil = stencil;
    }
  }
  if (!best) {
    std::fprintf(stderr, "EGL: no RGB 8-8-8 pbuffer configuration without alpha\n");
    return false;
  }
  eglConfig = best;
  eglDepthBits = bestDepth;
  return true;
}

}  // namespace

bool EglTargetCreate(EglTarget* target, int32_t width, int32_t height) {
  std::memset(target, 0, sizeof *target);
  // The target is zeroed before any check, so after a failure EglTargetDestroy sees a null context
  // and does nothing.
  if (width <= 0 || height <= 0 || !DisplayOpen()) return false;
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(eglDisplay, eglConfig, surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    std::fprintf(stderr, "EGL: no %dx%d pbuffer (error 0x%x)\n", width, height, eglGetError());
    return false;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  // The API binding belongs to the calling thread in EGL, and the create may run on a thread other
  // than the one that opened the display.
  eglBindAPI(EGL_OPENGL_API);
  EGLContext context = eglCreateContext(eglDisplay, eglConfig, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) {
    std::fprintf(stderr, "EGL: no compatibility context (error 0x%x)\n", eglGetError());
    eglDestroySurface(eglDisplay, surface);
    return false;
  }
  target->surface = surface;
  target->context = context;
  target->width = width;
  target->height = height;
  return true;
}

void EglTargetDestroy(EglTarget* target) {
  if (!target->context) return;
  const EGLContext current = eglGetCurrentContext();
  // The context is released first, since it cannot be destroyed cleanly while still current; the
  // reader may be the one current on this thread.
  if (current == static_cast<EGLContext>(target->context) || (current && current == target->reader))
    eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(eglDisplay, static_cast<EGLContext>(target->context));
  // Once turns exist, surface is one of turns[], and turns[0] is the original pbuffer, so the loop
  // destroys it and destroying surface as well would destroy it twice.
  if (target->turnCount == 0) eglDestroySurface(eglDisplay, static_cast<EGLSurface>(target->surface));
  for (int32_t i = 0; i < target->turnCount; ++i) eglDestroySurface(eglDisplay, static_cast<EGLSurface>(target->turns[i]));
  if (target->reader) eglDestroyContext(eglDisplay, static_cast<EGLContext>(target->reader));
  if (target->readerDraw) eglDestroySurface(eglDisplay, static_cast<EGLSurface>(target->readerDraw));
  std::memset(target, 0, sizeof *target);
}

bool EglTargetAddTurns(EglTarget* target, int32_t count) {
  // A second call keeps the turns already made and answers true, even for a different count.
  if (target->turnCount) return true;
  if (!target->context || count < 2 || count > EglMaxTurns) return false;
  // Slot 0 is the existing pbuffer and the other slots start null.
  void* made[EglMaxTurns] = {target->surface};
  const EGLint size[] = {EGL_WIDTH, target->width, EGL_HEIGHT, target->height, EGL_NONE};
  const EGLint tiny[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  int32_t have = 1;
  while (have < count && (made[have] = eglCreatePbufferSurface(eglDisplay, eglConfig, size)) != EGL_NO_SURFACE) have++;
  EGLSurface readerDraw = have == count ? eglCreatePbufferSurface(eglDisplay, eglConfig, tiny) : EGL_NO_SURFACE;
  EGLContext reader = readerDraw != EGL_NO_SURFACE
                          ? eglCreateContext(eglDisplay, eglConfig, EGL_NO_CONTEXT, contextAttributes)
                          : EGL_NO_CONTEXT;
  // Cleanup starts at index 1, because made[0] still belongs to the target.
  if (reader == EGL_NO_CONTEXT) {
    for (int32_t i = 1; i < have; ++i) eglDestroySurface(eglDisplay, static_cast<EGLSurface>(made[i]));
    if (readerDraw != EGL_NO_SURFACE) eglDestroySurface(eglDisplay, readerDraw);
    return false;
  }
  // The whole array is copied, so slots past count stay null.
  std::memcpy(target->turns, made, sizeof made);
  target->turnCount = count;
  target->turn = 0;
  target->reader = reader;
  target->readerDraw = readerDraw;
  return true;
}

bool EglTargetTurn(EglTarget* target) {
  if (target->turnCount == 0) return false;
  // With three turns, turn 2 goes back to 0, the original pbuffer.
  target->turn = (target->turn + 1) % target->turnCount;
  target->surface = target->turns[target->turn];
  return EglTargetMakeCurrent(target);
}

bool EglTargetReadTurn(const EglTarget* target, void* surface, uint8_t* rgbx) {
  // Through a context of its own, on a thread of its own: in the drawing context a read waits for
  // everything handed to the rasterizer, the frames drawn since included. The reader draws into a
  // pbuffer of its own; one that is only read does not hold the drawing context back.
  EGLSurface own = static_cast<EGLSurface>(target->readerDraw);
  EGLContext reader = static_cast<EGLContext>(target->reader);
  // The reader draws into its own 1x1 pbuffer and reads from the given turn.
  if (!eglMakeCurrent(eglDisplay, own, static_cast<EGLSurface>(surface), reader)) return false;
  glReadPixels(0, 0, target->width, target->height, GL_RGBA, GL_UNSIGNED_BYTE, rgbx);  // the fastest read here
  // Making its own pbuffer the read surface releases the turn, so the drawing context can bind it
  // again.
  return eglMakeCurrent(eglDisplay, own, own, reader);  // lets go of the pbuffer, to be drawn into again
}

void* EglFenceAfterCommands() {
  // The lookup runs once, on the first call; a driver without the extension gives null, and then
  // every call answers null.
  static auto create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
  if (!create || eglDisplay == EGL_NO_DISPLAY) return nullptr;
  EGLSyncKHR sync = create(eglDisplay, EGL_SYNC_FENCE_KHR, nullptr);
  return sync == EGL_NO_SYNC_KHR ? nullptr : sync;
}

void EglFenceWait(void* fence) {
  static auto wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
  static auto destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
  if (!fence || !wait || !destroy) return;
  // The flush bit makes the wait flush the current context first, so commands not yet handed over
  // cannot keep it waiting forever.
  wait(eglDisplay, static_cast<EGLSyncKHR>(fence), EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
  destroy(eglDisplay, static_cast<EGLSyncKHR>(fence));
}

bool EglTargetMakeCurrent(const EglTarget* target) {
  // Before any display is open, only a request for no current context counts as success.
  if (eglDisplay == EGL_NO_DISPLAY) return target == nullptr;
  if (!target || !target->context)
    return eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  EGLSurface surface = static_cast<EGLSurface>(target->surface);
  return eglMakeCurrent(eglDisplay, surface, surface, static_cast<EGLContext>(target->context));
}

bool EglTargetSwap(const EglTarget* target) {
  // A pbuffer has one buffer: swapping only finishes the frame, the picture stays readable.
  return target && target->surface &&
         eglSwapBuffers(eglDisplay, static_cast<EGLSurface>(target->surface));
}

int32_t EglTargetDepthBits() { return eglDepthBits; }

void EglReadRgbTopDown(int32_t width, int32_t height, uint8_t* rgb) {
  // Pack alignment 1 packs rows to exactly width * 3 bytes, with no padding: width 1001 gives
  // 3003-byte rows, where alignment 4 would pad them to 3004. The caller's alignment is put back
  // afterwards.
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  // GL rows run bottom-up; images run top-down.
  const size_t stride = size_t(width) * 3;
  // Rows are swapped through a 12288-byte buffer in chunks, so any width fits: a width of 5000
  // gives a 15000-byte stride, swapped as 12288 bytes and then 2712.
  uint8_t line[3 * 4096];
  // Only the top half is walked, each row swapped with its mirror; with an odd height the middle
  // row stays where it is.
  for (int32_t y = 0; y < height / 2; ++y) {
    uint8_t* a = rgb + size_t(y) * stride;
    uint8_t* b = rgb + size_t(height - 1 - y) * stride;
    for (size_t done = 0; done < stride; done += sizeof line) {
      size_t n = stride - done < sizeof line ? stride - done : sizeof line;
      std::memcpy(line, a + done, n);
      std::memcpy(a + done, b + done, n);
      std::memcpy(b + done, line, n);
    }
  }
}
