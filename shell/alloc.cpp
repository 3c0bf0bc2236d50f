// AllocOrDie: the program's zero-filled allocation from the platform's global heap.
#include "shell/alloc.h"

#include "platform/platform.h"

void* AllocOrDie(size_t bytes) {
  void* block = PlatformGlobalAlloc(GmemZeroInit, bytes);
  if (block) return block;
  PlatformMessageBox(nullptr, "Not enough memory!", "Error veriyorum", MbIconWarning | MbOk);
  PlatformExitThread(1);
}
