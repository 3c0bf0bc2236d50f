// The headless machine as a whole: its state and the record the tests read.
#include "platform/offline/offline_state.h"

OfflineMachine Machine = [] {
  OfflineMachine m{};
  m.allocBudget = -1;
  m.record.screenSaverActive = true;
  return m;
}();

const OfflineRecord& OfflineRecorded() { return Machine.record; }

void OfflineSetMomentHook(OfflineMomentHook hook, void* user) {
  Machine.momentHook = hook;
  Machine.momentUser = user;
}

void OfflineSetExitHook(OfflineExitHook hook, void* user) {
  Machine.exitHook = hook;
  Machine.exitUser = user;
}

void OfflineMark(OfflineMoment moment) {
  if (Machine.momentHook) Machine.momentHook(Machine.momentUser, moment);
}
