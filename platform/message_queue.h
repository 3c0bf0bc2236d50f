// The message queue of the backends that emulate the system's: posted messages in order, then the
// quit message, then the timers that are due, earliest first and, at equal times, in the order set.
// The caller owns the queue and the clock: every call that needs the time is given it in ms.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/platform.h"

constexpr uint32_t QueueMinimumTimerMs = 10;       // smaller delays, 0 included, fire after this
constexpr uint32_t QueueMaximumTimerMs = 0x7FFFFFFF;  // longer ones are cut to this

struct QueueTimer {
  PlatformWindow* window;
  uintptr_t id;
  uint32_t periodMs;
  uint64_t dueMs;
  uint64_t sequence;  // order of setting, for timers due at the same moment
};

struct MessageQueue {
  std::deque<PlatformMessage> posted;
  bool quitPosted;
  int32_t quitCode;
  std::vector<QueueTimer> timers;
  uint64_t timerSequence;
};

void QueueClear(MessageQueue* queue);
void QueuePost(MessageQueue* queue, const PlatformMessage& message);
void QueuePostQuit(MessageQueue* queue, int32_t exitCode);
// The next message at nowMs: false when nothing is waiting and no timer is due.
bool QueueTake(MessageQueue* queue, uint64_t nowMs, PlatformMessage* message);
// Setting a timer that exists (same window and id) replaces it, its waiting message too.
void QueueSetTimer(MessageQueue* queue, PlatformWindow* window, uintptr_t id, uint32_t delayMs, uint64_t nowMs);
void QueueKillTimer(MessageQueue* queue, PlatformWindow* window, uintptr_t id);
// A destroyed window's timers die with it.
void QueueKillWindowTimers(MessageQueue* queue, PlatformWindow* window);

// The window calls around the queue, the same on every backend that shares it. Each backend's
// window record is its own, so these are given what they need of it: its procedure and its
// destroyed flag.
// A close that reaches default handling destroys the window, in this order: it is marked
// destroyed, so that a close or a timer asked for from inside its own WmDestroy does nothing; its
// timers die; then its procedure sees WmDestroy. False, doing nothing, when it was destroyed already.
bool QueueWindowClose(MessageQueue* queue, PlatformWindow* window, PlatformWindowProc proc, bool* destroyed);
// A message taken from the queue, to its window's procedure: 0 without a call for a destroyed window.
intptr_t QueueWindowDispatch(const PlatformMessage& message, PlatformWindowProc proc, bool destroyed);
// A timer for a window that exists: false for a destroyed one.
bool QueueWindowSetTimer(MessageQueue* queue, PlatformWindow* window, bool destroyed, uintptr_t id, uint32_t delayMs,
                         uint64_t nowMs);
