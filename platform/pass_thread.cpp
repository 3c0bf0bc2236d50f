// Threads that run in passes, on systems with threads of their own: the loop around the pass,
// with the sleep between. The browser backend runs the passes itself instead.
#include <cstdlib>

#include "platform/platform.h"

namespace {

struct PassLoop {
  PlatformPassProc pass;
  uint32_t sleepMs;
};

uint32_t PassLoopRun(void* argument) {
  const PassLoop loop = *static_cast<PassLoop*>(argument);
  std::free(argument);
  while (loop.pass()) PlatformSleep(loop.sleepMs);
  return 0;
}

}  // namespace

PlatformThread* PlatformCreatePassThread(PlatformPassProc pass, uint32_t sleepMs) {
  PassLoop* loop = static_cast<PassLoop*>(std::malloc(sizeof(PassLoop)));
  if (!loop) return nullptr;
  *loop = PassLoop{pass, sleepMs};
  PlatformThread* thread = PlatformCreateThread(PassLoopRun, loop);
  if (!thread) std::free(loop);
  return thread;
}
