// Clock, heap, threads and sleep in the browser. WebAssembly here runs on the page's one thread,
// so a thread is a fiber: it runs until it sleeps, and the main thread resumes it between frames
// once its sleep is over.
#include <emscripten.h>
#include <emscripten/fiber.h>

#include <cstdlib>

#include "platform/web/web_backend.h"

struct PlatformThread {
  emscripten_fiber_t fiber;
  PlatformThreadProc proc;
  void* argument;
  double wakeAt;  // real milliseconds
  bool ended;
  char* stack;
  char* asyncStack;
};

EM_JS(void, WebProgramExit, (int code), { Module.page.programEnded(code); });

namespace {

constexpr size_t FiberStackBytes = 256 * 1024;
constexpr size_t AsyncStackBytes = 64 * 1024;

emscripten_fiber_t MainFiber;
char MainAsyncStack[AsyncStackBytes];
bool MainFiberReady;
PlatformThread* Running;   // the fiber running now; null on the main thread
PlatformThread* Mixing;    // the one thread the program starts
double StartMs = emscripten_get_now();

WebSwapHook SwapHook;
bool VirtualClock;
uint64_t VirtualNow;

void FiberEntry(void* data) {
  PlatformThread* thread = static_cast<PlatformThread*>(data);
  thread->proc(thread->argument);
  thread->ended = true;
  // A fiber may not return: it hands back to the main thread for good.
  Running = nullptr;
  emscripten_fiber_swap(&thread->fiber, &MainFiber);
}

}  // namespace

bool WebVirtualClock() { return VirtualClock; }

uint64_t WebNow() {
  if (VirtualClock) return VirtualNow;
  return uint64_t((emscripten_get_now() - StartMs) * double(WebUnitsPerMs));
}

void WebSetSwapHook(WebSwapHook hook, bool virtualClock) {
  VirtualNow = WebNow();
  SwapHook = hook;
  VirtualClock = virtualClock;
}

void WebAdvanceTo(uint64_t units) {
  if (units > VirtualNow) VirtualNow = units;
}

WebSwapHook WebCurrentSwapHook() { return SwapHook; }

void WebRunThreads() {
  PlatformThread* thread = Mixing;
  if (Running || !thread || thread->ended || emscripten_get_now() < thread->wakeAt) return;
  Running = thread;
  emscripten_fiber_swap(&MainFiber, &thread->fiber);
  Running = nullptr;
  WebAudioPump();
}

uint32_t PlatformGetTickCount() { return uint32_t(WebNow() / WebUnitsPerMs); }

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  return (flags & GmemZeroInit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

void PlatformGlobalFree(void* block) { std::free(block); }

void PlatformExitThread(uint32_t exitCode) {
  if (Running) {
    // The mixing thread ends; the show goes on without it.
    Running->ended = true;
    PlatformThread* self = Running;
    Running = nullptr;
    emscripten_fiber_swap(&self->fiber, &MainFiber);
  }
  WebProgramExit(int(exitCode));
  emscripten_force_exit(int(exitCode));
  std::abort();
}

PlatformThread* PlatformCreateThread(PlatformThreadProc proc, void* argument) {
  if (Mixing && !Mixing->ended) return nullptr;  // one thread at a time is all the program needs
  if (!MainFiberReady) {
    emscripten_fiber_init_from_current_context(&MainFiber, MainAsyncStack, sizeof MainAsyncStack);
    MainFiberReady = true;
  }
  PlatformThread* thread = new PlatformThread{};
  thread->proc = proc;
  thread->argument = argument;
  thread->stack = static_cast<char*>(std::malloc(FiberStackBytes));
  thread->asyncStack = static_cast<char*>(std::malloc(AsyncStackBytes));
  if (!thread->stack || !thread->asyncStack) {
    std::free(thread->stack);
    std::free(thread->asyncStack);
    delete thread;
    return nullptr;
  }
  emscripten_fiber_init(&thread->fiber, FiberEntry, thread, thread->stack, FiberStackBytes, thread->asyncStack,
                        AsyncStackBytes);
  thread->wakeAt = 0;
  Mixing = thread;
  return thread;
}

void PlatformSetThreadTimeCritical(PlatformThread*) {}  // it runs whenever it is due, between frames

// The record stays while the fiber may still run; it is small and made once per playback.
void PlatformCloseThread(PlatformThread*) {}

void PlatformSleep(uint32_t ms) {
  if (Running) {
    PlatformThread* self = Running;
    self->wakeAt = emscripten_get_now() + ms;
    Running = nullptr;
    emscripten_fiber_swap(&self->fiber, &MainFiber);
    return;
  }
  // The main thread waits (for the mixing thread to end, say): give the thread its turn, then
  // let the page breathe.
  double until = emscripten_get_now() + ms;
  WebRunThreads();
  double left = until - emscripten_get_now();
  emscripten_sleep(left > 0 ? uint32_t(left) : 0);
  WebRunThreads();
}
