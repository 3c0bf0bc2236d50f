// The headless machine as a whole: its state, a fresh start, and the record the tests read.
#include "platform/offline/offline_state.h"

OfflineMachine Machine = [] {
  OfflineMachine m{};
  m.allocBudget = -1;
  m.record.screenSaverActive = true;
  return m;
}();

void OfflineReset() {
  OfflineQueueReset();
  OfflineClockReset();
  OfflineAudioResetMachine();
  Machine.swapHook = nullptr;
  Machine.swapUser = nullptr;
  Machine.momentHook = nullptr;
  Machine.momentUser = nullptr;
  Machine.refuseDisplayMode = false;
  Machine.failAudioOpen = false;
  Machine.failCreateWindow = false;
  Machine.allocBudget = -1;
  if (Machine.current) PlatformGlDeleteContext(Machine.current);
  Machine.current = nullptr;
  Machine.record = OfflineRecord{};
  Machine.record.screenSaverActive = true;
}

const OfflineRecord& OfflineRecorded() { return Machine.record; }

void OfflineSetMomentHook(OfflineMomentHook hook, void* user) {
  Machine.momentHook = hook;
  Machine.momentUser = user;
}

void OfflineMark(OfflineMoment moment) {
  if (Machine.momentHook) Machine.momentHook(Machine.momentUser, moment);
}
