// AllocOrDie: zero-filled blocks from the platform's global heap that end the program when memory runs out.
#pragma once
#include <cstddef>

// A zero-filled block of `bytes` bytes; never null. Release with PlatformGlobalFree.
// On failure: "Not enough memory!" and the program ends with exit code 1, whatever its threads.
void* AllocOrDie(size_t bytes);

// Runs before the program ends for want of memory, when set: the shell gives the desktop back.
extern void (*AllocFailureRestore)();
