// The rest of the system the program touches: message boxes, cursor, screen saver, display
// modes and the global heap, with the faults the tests inject.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {

constexpr int32_t DispChangeBadMode = -2;
constexpr int32_t IdOkResult = 1;

// The virtual display's modes; anything else is refused like a mode the monitor lacks.
bool ModeExists(uint32_t width, uint32_t height, uint32_t bits) {
  static const uint32_t modes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
  if (bits != 32 && bits != 16) return false;
  for (const auto& m : modes)
    if (m[0] == width && m[1] == height) return true;
  return false;
}

}  // namespace

int32_t PlatformMessageBox(PlatformWindow* owner, const char* text, const char* caption, uint32_t type) {
  Machine.record.messageBoxes.push_back({text ? text : "", caption ? caption : "", type});
  // Nobody sees a headless box: tell the person running the program what it said.
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  return IdOkResult;  // dismissed at once
}

int32_t PlatformShowCursor(bool show) {
  Machine.record.cursorCount += show ? 1 : -1;
  return Machine.record.cursorCount;
}

void PlatformSetScreenSaverActive(bool active) { Machine.record.screenSaverActive = active; }

int32_t PlatformChangeDisplaySettings(const PlatformDisplayMode* mode, uint32_t flags) {
  OfflineDisplayChange change{};
  change.flags = flags;
  if (!mode) {
    change.restore = true;
    change.result = DispChangeSuccessful;
  } else {
    change.fields = mode->fields;
    change.bitsPerPel = mode->bitsPerPel;
    change.width = mode->pelsWidth;
    change.height = mode->pelsHeight;
    bool fits = mode->size == 156 && ModeExists(mode->pelsWidth, mode->pelsHeight, mode->bitsPerPel);
    const bool refused = Machine.refuseDisplayMode || !fits || FaultFails(FaultDisplayMode);
    change.result = refused ? DispChangeBadMode : int32_t(DispChangeSuccessful);
  }
  Machine.record.displayChanges.push_back(change);
  return change.result;
}

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  if (Machine.allocBudget == 0 || FaultFails(FaultHeap)) return nullptr;
  if (Machine.allocBudget > 0) Machine.allocBudget -= 1;
  // Zero-filled whatever the flags: the program always asks for it, and a stray read of an
  // uninitialised block would make runs differ.
  void* block = std::calloc(bytes ? bytes : 1, 1);
  if (block) Machine.record.allocations += 1;
  return block;
}

void PlatformGlobalFree(void* block) {
  if (!block) return;
  Machine.record.frees += 1;
  std::free(block);
}

void OfflineFailDisplayMode(bool refuse) { Machine.refuseDisplayMode = refuse; }
void OfflineFailAudioOpen(bool fail) { Machine.failAudioOpen = fail; }
void OfflineFailAllocAfter(int64_t successes) { Machine.allocBudget = successes < 0 ? -1 : successes; }
void OfflineFailCreateWindow(bool fail) { Machine.failCreateWindow = fail; }
void OfflineSetClientSize(int32_t width, int32_t height) {
  Machine.clientWidth = width;
  Machine.clientHeight = height;
}

void OfflineFlushOutputs() { std::fflush(nullptr); }

void OfflineKeepFreedMemory() {
  // Blocks up to 32 MiB come from the heap rather than their own mappings, the heap grows in
  // steps of 64 MiB and is never trimmed: a freed block's pages are already mapped when reused.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
