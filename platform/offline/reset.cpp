// A fresh start of the headless machine: queue, clock, audio, the GL context and the record.
// Kept apart from the machine's state so that programs using only its audio and threads do not
// link the GL part.
#include "platform/offline/offline_state.h"

void OfflineReset() {
  OfflineQueueReset();
  OfflineClockReset();
  OfflineAudioResetMachine();
  Machine.swapHook = nullptr;
  Machine.swapUser = nullptr;
  Machine.momentHook = nullptr;
  Machine.momentUser = nullptr;
  Machine.exitHook = nullptr;
  Machine.exitUser = nullptr;
  Machine.releaseHook = nullptr;
  Machine.releaseUser = nullptr;
  Machine.refuseDisplayMode = false;
  Machine.failAudioOpen = false;
  Machine.failCreateWindow = false;
  Machine.clientWidth = Machine.clientHeight = 0;
  Machine.allocBudget = -1;
  if (Machine.current) PlatformGlDeleteContext(Machine.current);
  Machine.current = nullptr;
  Machine.record = OfflineRecord{};
  Machine.record.screenSaverActive = true;
}
