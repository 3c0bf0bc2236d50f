// Device contexts, pixel formats and OpenGL contexts of the headless backend: each context
// draws into a pbuffer of its window's client size; a swap hands the frame to the runner's hook
// and moves the clock to the next frame.
#include <cstdio>

#include "platform/gl.h"
#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {
constexpr int32_t OnlyFormat = 1;  // one format: RGB 8-8-8, no alpha, deepest depth, double-buffered
constexpr uint64_t DefaultFrameUnits = OfflineUnitsPerSecond / 60;
}  // namespace

PlatformDc* PlatformGetDc(PlatformWindow* window) {
  if (!window || window->destroyed) return nullptr;
  window->dc.window = window;
  return &window->dc;
}

// A window's own device context outlives ReleaseDc, so the swap that follows the teardown in the
// show's last frame still has a valid (if context-less) target.
void PlatformReleaseDc(PlatformWindow*, PlatformDc*) {}

int32_t PlatformChoosePixelFormat(PlatformDc* dc, const PlatformPixelFormatRequest* request) {
  if (!dc || !request || request->size != sizeof(PlatformPixelFormatRequest)) return 0;
  if (!(request->flags & PfdSupportOpenGl) || request->pixelType != PfdTypeRgba) return 0;
  if (FaultFails(FaultPixelFormat)) return 0;
  return OnlyFormat;
}

bool PlatformSetPixelFormat(PlatformDc* dc, int32_t format, const PlatformPixelFormatRequest* request) {
  if (!dc || format != OnlyFormat || dc->pixelFormat != 0) return false;  // set once per window
  if (FaultFails(FaultPixelFormat)) return false;
  dc->pixelFormat = format;
  return true;
}

PlatformGlContext* PlatformGlCreateContext(PlatformDc* dc) {
  if (!dc || dc->pixelFormat == 0 || FaultFails(FaultContext)) return nullptr;
  OfflineMark(OfflineMomentContextBegin);
  PlatformGlContext* context = new PlatformGlContext{};
  if (!EglTargetCreate(&context->target, dc->window->clientWidth, dc->window->clientHeight)) {
    delete context;
    return nullptr;
  }
  context->dc = dc;
  OfflineMark(OfflineMomentContextReady);
  return context;
}

namespace {
void BeforeRelease() {
  if (Machine.current && Machine.releaseHook) Machine.releaseHook(Machine.releaseUser);
}
}  // namespace

bool PlatformGlMakeCurrent(PlatformDc* dc, PlatformGlContext* context) {
  if (context != Machine.current) BeforeRelease();
  if (!context) {
    EglTargetMakeCurrent(nullptr);
    Machine.current = nullptr;
    Machine.record.glContextCurrent = false;
    return true;
  }
  if (!dc || FaultFails(FaultMakeCurrent) || !EglTargetMakeCurrent(&context->target)) return false;
  Machine.current = context;
  Machine.record.glContextCurrent = true;
  return true;
}

bool PlatformGlDeleteContext(PlatformGlContext* context) {
  if (!context) return false;
  Machine.record.glContextsDeleted += 1;
  if (Machine.current == context) BeforeRelease();
  if (Machine.current == context) {
    Machine.current = nullptr;
    Machine.record.glContextCurrent = false;
  }
  EglTargetDestroy(&context->target);
  delete context;
  return true;
}

void PlatformSwapBuffers(PlatformDc* dc) {
  OfflineSwap swap{};
  swap.index = Machine.record.swaps;
  swap.now = OfflineNow();
  if (dc && dc->window) {
    swap.width = dc->window->clientWidth;
    swap.height = dc->window->clientHeight;
  }
  swap.hasContext = Machine.current && dc && Machine.current->dc && Machine.current->dc->window == dc->window;
  if (swap.hasContext) EglTargetSwap(&Machine.current->target);
  Machine.record.swaps += 1;
  uint64_t next = Machine.swapHook ? Machine.swapHook(Machine.swapUser, &swap) : swap.now + DefaultFrameUnits;
  OfflineAdvanceTo(next);
}

void OfflineSetSwapHook(OfflineSwapHook hook, void* user) {
  Machine.swapHook = hook;
  Machine.swapUser = user;
}

void OfflineSetReleaseHook(OfflineReleaseHook hook, void* user) {
  Machine.releaseHook = hook;
  Machine.releaseUser = user;
}

EglTarget* OfflineCurrentTarget() { return Machine.current ? &Machine.current->target : nullptr; }
