// Clock, heap, threads and sleep in the browser. WebAssembly here runs on the page's one thread,
// so only a thread that runs in passes can run: the main thread runs a pass between frames
// whenever the thread's sleep is over.
#include <emscripten.h>

#include <cstdlib>

#include "platform/web/web_backend.h"

struct PlatformThread {
  PlatformPassProc pass;
  uint32_t sleepMs;  // between passes
  double wakeAt;     // real milliseconds
  bool ended;
};

EM_JS(void, WebProgramExit, (int code), { Module.page.programEnded(code); });
EM_JS(double, WebClockHeldMs, (), { return Module.page.sound.clockHeldMs(); });

namespace {

PlatformThread* Mixing;  // the one thread the program starts
bool InPass;
double StartMs = emscripten_get_now();

WebSwapHook SwapHook;
bool VirtualClock;
uint64_t VirtualNow;

}  // namespace

// Real time is held back by the time the sound could not keep up (the page says how long), so
// that the show and its music go on in step; it never runs backwards.
uint64_t WebNow() {
  if (VirtualClock) return VirtualNow;
  static uint64_t last;
  const double ms = emscripten_get_now() - StartMs - WebClockHeldMs();
  const uint64_t now = ms > 0 ? uint64_t(ms * double(WebUnitsPerMs)) : 0;
  if (now > last) last = now;
  return last;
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
bool WebVirtualClock() { return VirtualClock; }

void WebRunThreads() {
  PlatformThread* thread = Mixing;
  if (InPass || !thread || thread->ended || emscripten_get_now() < thread->wakeAt) return;
  InPass = true;
  thread->ended = !thread->pass();
  InPass = false;
  thread->wakeAt = emscripten_get_now() + thread->sleepMs;
  WebAudioPump();
}

uint32_t PlatformGetTickCount() { return uint32_t(WebNow() / WebUnitsPerMs); }

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  return (flags & GmemZeroInit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

void PlatformGlobalFree(void* block) { std::free(block); }

void PlatformExitProcess(uint32_t exitCode) {
  WebProgramExit(int(exitCode));
  emscripten_force_exit(int(exitCode));
  std::abort();
}

// A body that does not run in passes cannot run here.
PlatformThread* PlatformCreateThread(PlatformThreadProc, void*) { return nullptr; }

PlatformThread* PlatformCreatePassThread(PlatformPassProc pass, uint32_t sleepMs) {
  if (Mixing && !Mixing->ended) return nullptr;  // one thread at a time is all the program needs
  Mixing = new PlatformThread{pass, sleepMs, 0, false};
  return Mixing;
}

void PlatformSetThreadTimeCritical(PlatformThread*) {}  // it runs whenever it is due, between frames

// The record stays while passes may still run; it is small and made once per playback.
void PlatformCloseThread(PlatformThread*) {}

// Only the main thread sleeps here (a thread's sleeps are the gaps between its passes): it waits
// for a thread to end, say. The thread gets its turns, and the page breathes.
void PlatformSleep(uint32_t ms) {
  const double until = emscripten_get_now() + ms;
  WebRunThreads();
  const double left = until - emscripten_get_now();
  emscripten_sleep(left > 0 ? uint32_t(left) : 0);
  WebRunThreads();
}
