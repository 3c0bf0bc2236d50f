// The show program on the headless backend for the fault walk: full screen at 640x480 with its
// music, about a second of show on a coarse virtual clock, then Escape. On any ending, by return
// or by ending the process, it prints what the user was left with.
#include <cstdio>
#include <string>

#include "platform/fault/fault.h"
#include "platform/offline/offline.h"
#include "player/heap.h"
#include "shell/program.h"

namespace {

constexpr uint64_t FrameUnits = OfflineUnitsPerMs * 100;  // ten frames a second of show

uint64_t NextFrame(void*, const OfflineSwap* swap) { return swap->now + FrameUnits; }

// One line per fact on stdout, for the walk to read.
void Report(int32_t exitCode) {
  const OfflineRecord& r = OfflineRecorded();
  bool modeChanged = false;
  for (const OfflineDisplayChange& change : r.displayChanges)
    modeChanged = change.restore ? false : (modeChanged || change.result == DispChangeSuccessful);
  std::printf("exit=%d\n", exitCode);
  std::printf("desktop=%s\n", modeChanged ? "changed" : "restored");
  std::printf("saver=%s\n", r.screenSaverActive ? "on" : "off");
  std::printf("swaps=%llu\n", static_cast<unsigned long long>(r.swaps));
  for (const OfflineMessageBoxShown& box : r.messageBoxes) std::printf("box=%s\n", box.text.c_str());
  std::fflush(stdout);
}

void OnExit(void*, uint32_t exitCode) { Report(int32_t(exitCode)); }

}  // namespace

int main() {
  PlayerCalloc = FaultCalloc;
  const OfflineDialogStep steps[] = {{OfflineDialogSelectRow, 0}, {OfflineDialogConfirm, 0}};
  OfflineScriptDialog(steps, 2);
  OfflineSetSwapHook(NextFrame, nullptr);
  OfflineSetExitHook(OnExit, nullptr);
  // Past the loading steps, ten frames of show: the first timers have fired and re-armed.
  OfflineScriptEvent(OfflineEventKeyDown, VkEscape, PrecalcStepCount + 10, -1);
  const int32_t exitCode = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  Report(exitCode);
  return exitCode;
}
