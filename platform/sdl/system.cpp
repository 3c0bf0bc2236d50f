// Clock, heap, threads and sleep on SDL.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/sdl/sdl_backend.h"

struct PlatformThread {
  SDL_Thread* sdl;
  PlatformThreadProc proc;
  void* argument;
  SDL_atomic_t wantsTimeCritical;
  SDL_atomic_t ended;  // ThreadRunning, then whichever of closed or finished came first
  bool timeCritical;  // touched only by the thread itself
};

namespace {

thread_local PlatformThread* CurrentThread;

// The record is freed by the last of the two to let go of it: the thread as it finishes, or
// PlatformCloseThread; a program that plays one song after another frees each.
enum : int { ThreadRunning = 0, ThreadClosed = 1, ThreadFinished = 2 };

int ThreadEntry(void* data) {
  PlatformThread* thread = static_cast<PlatformThread*>(data);
  CurrentThread = thread;
  const int result = static_cast<int>(thread->proc(thread->argument));
  CurrentThread = nullptr;
  if (!SDL_AtomicCAS(&thread->ended, ThreadRunning, ThreadFinished)) delete thread;
  return result;
}

}  // namespace

uint32_t PlatformGetTickCount() { return SDL_GetTicks(); }

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  return (flags & GmemZeroInit) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
}

void PlatformGlobalFree(void* block) { std::free(block); }

void PlatformExitProcess(uint32_t exitCode) {
  // From any thread, at once: the mixing thread may end the program while the main thread runs,
  // so no static destructor or exit handler may tear down what that thread still uses. The
  // message said before must still get out.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode));
}

PlatformThread* PlatformCreateThread(PlatformThreadProc proc, void* argument) {
  PlatformThread* thread = new PlatformThread{};
  thread->proc = proc;
  thread->argument = argument;
  thread->sdl = SDL_CreateThread(ThreadEntry, "quorvask-mix", thread);
  if (!thread->sdl) {
    delete thread;
    return nullptr;
  }
  return thread;
}

// SDL can only change the calling thread's priority, so the request is carried out by the
// thread itself at its next sleep (the mixing thread sleeps every few milliseconds).
void PlatformSetThreadTimeCritical(PlatformThread* thread) {
  if (thread) SDL_AtomicSet(&thread->wantsTimeCritical, 1);
}

void PlatformCloseThread(PlatformThread* thread) {
  if (!thread) return;
  SDL_DetachThread(thread->sdl);
  // A thread still running frees the record itself when it finishes.
  if (!SDL_AtomicCAS(&thread->ended, ThreadRunning, ThreadClosed)) delete thread;
}

void PlatformSleep(uint32_t ms) {
  PlatformThread* self = CurrentThread;
  if (self && !self->timeCritical && SDL_AtomicGet(&self->wantsTimeCritical)) {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
    self->timeCritical = true;
  }
  SDL_Delay(ms);
}
