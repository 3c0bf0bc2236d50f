// The player's allocation hooks, bound to the standard library.
#include "player/heap.h"

#include <cstdlib>

void* (*PlayerCalloc)(size_t count, size_t size) = calloc;
void (*PlayerRelease)(void* block) = free;
