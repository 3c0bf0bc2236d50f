// A test heap standing in for the platform's: counts live blocks and checks a guard after each.
#include "tests/texture/counting_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/platform.h"

// Counters the tests read directly; CountingHeapReset zeroes them together with the block table.
CountingHeapStats CountingHeap;

namespace {
// Every block gets this many extra bytes after the caller's size, filled with kGuardByte, so a
// write past the end changes them.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xA5;
// Live blocks and their requested sizes; as a function-local static the map is built on first
// call, whatever the order of static initialisation.
std::map<void*, size_t>& Blocks() {
  static std::map<void*, size_t> blocks;
  return blocks;
}
bool GuardIntact(void* block, size_t bytes) {
  const uint8_t* guard = static_cast<const uint8_t*>(block) + bytes;
  for (size_t i = 0; i < kGuardBytes; ++i)
    if (guard[i] != kGuardByte) return false;
  return true;
}
}  // namespace

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(bytes + kGuardBytes));
  if (!block) return nullptr;
  // Without GmemZeroInit the caller's bytes get a non-zero fill, so a test that wrongly counts on
  // zeroed memory sees it.
  std::memset(block, (flags & GmemZeroInit) ? 0 : 0xCD, bytes);
  std::memset(block + bytes, kGuardByte, kGuardBytes);
  Blocks()[block] = bytes;
  ++CountingHeap.allocations;
  ++CountingHeap.liveBlocks;
  return block;
}

void PlatformGlobalFree(void* block) {
  if (!block) return;
  auto found = Blocks().find(block);
  // A pointer not in the table is only counted, never passed to free.
  if (found == Blocks().end()) {
    ++CountingHeap.foreignFrees;
    return;
  }
  if (!GuardIntact(block, found->second)) ++CountingHeap.guardOverruns;
  Blocks().erase(found);
  --CountingHeap.liveBlocks;
  std::free(block);
}

int CountingHeapCheckGuards() {
  int damaged = 0;
  for (auto& [block, bytes] : Blocks())
    if (!GuardIntact(block, bytes)) ++damaged;
  return damaged;
}

// Leftover blocks are freed without checking their guards here.
void CountingHeapReset() {
  for (auto& [block, bytes] : Blocks()) std::free(block);
  Blocks().clear();
  CountingHeap = CountingHeapStats{};
}

int32_t PlatformMessageBox(PlatformWindow*, const char*, const char*, uint32_t) { return 0; }

[[noreturn]] void PlatformExitProcess(uint32_t exitCode) { std::abort(); }
