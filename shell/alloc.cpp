// AllocOrDie: the program's zero-filled allocation from the platform's global heap.
#include "shell/alloc.h"

#include "platform/platform.h"

void (*AllocFailureRestore)();

void* AllocOrDie(size_t bytes) {
  void* block = PlatformGlobalAlloc(GmemZeroInit, bytes);
  if (block) return block;
  if (AllocFailureRestore) AllocFailureRestore();
  PlatformMessageBox(nullptr, "Not enough memory!", "Error veriyorum", MbIconWarning | MbOk);
  // The whole process: once the audio device is open the system runs threads of its own, which
  // would keep a window-less program alive if only this thread ended.
  PlatformExitProcess(1);
}
