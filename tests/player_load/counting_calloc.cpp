// The counting allocation hooks for the player's tests.
#include "tests/player_load/counting_calloc.h"

#include <cstdlib>

#include "player/heap.h"

CountingCallocState CountingCalloc = {0, 0, -1, 0};

namespace {
void* CountingAlloc(size_t count, size_t size) {
  // The post-increment numbers requests from 0 and counts the refused one too, so failAt 2 fails
  // the third request.
  int64_t call = CountingCalloc.calls++;
  if (call == CountingCalloc.failAt) return nullptr;
  if (size && count && int64_t(count * size) > CountingCalloc.maxBytes) CountingCalloc.maxBytes = int64_t(count * size);
  void* block = calloc(count, size);
  // live rises only for a block calloc really returned, so a refused or failed request leaves it
  // unchanged.
  if (block) CountingCalloc.live++;
  return block;
}
void CountingFree(void* block) {
  if (block) CountingCalloc.live--;
  free(block);
}
}  // namespace

CountingCallocScope::CountingCallocScope() {
  CountingCalloc = {0, 0, -1, 0};
  PlayerCalloc = CountingAlloc;
  PlayerRelease = CountingFree;
}

CountingCallocScope::~CountingCallocScope() {
  // Restores the standard functions so tests after this scope allocate normally.
  PlayerCalloc = calloc;
  PlayerRelease = free;
}
