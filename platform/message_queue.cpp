// The emulated message queue: posted messages, the quit message and timers on the caller's clock.
#include "platform/message_queue.h"

#include <algorithm>

void QueueClear(MessageQueue* queue) { *queue = MessageQueue{}; }

void QueuePost(MessageQueue* queue, const PlatformMessage& message) { queue->posted.push_back(message); }

void QueuePostQuit(MessageQueue* queue, int32_t exitCode) {
  queue->quitPosted = true;
  queue->quitCode = exitCode;
}

bool QueueTake(MessageQueue* queue, uint64_t nowMs, PlatformMessage* message) {
  if (!queue->posted.empty()) {
    *message = queue->posted.front();
    queue->posted.pop_front();
    return true;
  }
  if (queue->quitPosted) {
    queue->quitPosted = false;
    *message = {nullptr, WmQuit, uintptr_t(uint32_t(queue->quitCode)), 0};
    return true;
  }
  QueueTimer* next = nullptr;
  for (QueueTimer& t : queue->timers) {
    if (t.dueMs > nowMs) continue;
    if (!next || t.dueMs < next->dueMs || (t.dueMs == next->dueMs && t.sequence < next->sequence)) next = &t;
  }
  if (!next) return false;
  *message = {next->window, WmTimer, next->id, 0};
  // The system's timers run on their own clock, each counting from the moment it was set: when
  // the message is handled does not move them. So the next period counts from when this one
  // expired, not from now; periods that passed unseen fold into this one message, and the
  // timer then counts afresh from now.
  next->dueMs += next->periodMs;
  if (next->dueMs <= nowMs) next->dueMs = nowMs + next->periodMs;
  return true;
}

void QueueSetTimer(MessageQueue* queue, PlatformWindow* window, uintptr_t id, uint32_t delayMs, uint64_t nowMs) {
  const uint32_t period = std::min(std::max(delayMs, QueueMinimumTimerMs), QueueMaximumTimerMs);
  const QueueTimer fresh = {window, id, period, nowMs + period, queue->timerSequence++};
  for (QueueTimer& t : queue->timers) {
    if (t.window == window && t.id == id) {
      t = fresh;
      return;
    }
  }
  queue->timers.push_back(fresh);
}

void QueueKillTimer(MessageQueue* queue, PlatformWindow* window, uintptr_t id) {
  auto& t = queue->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const QueueTimer& x) { return x.window == window && x.id == id; }),
          t.end());
}

void QueueKillWindowTimers(MessageQueue* queue, PlatformWindow* window) {
  auto& t = queue->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const QueueTimer& x) { return x.window == window; }), t.end());
}

bool QueueWindowClose(MessageQueue* queue, PlatformWindow* window, PlatformWindowProc proc, bool* destroyed) {
  if (*destroyed) return false;
  *destroyed = true;
  QueueKillWindowTimers(queue, window);
  if (proc) proc(window, WmDestroy, 0, 0);
  return true;
}

intptr_t QueueWindowDispatch(const PlatformMessage& message, PlatformWindowProc proc, bool destroyed) {
  if (destroyed || !proc) return 0;
  return proc(message.window, message.message, message.wParam, message.lParam);
}

bool QueueWindowSetTimer(MessageQueue* queue, PlatformWindow* window, bool destroyed, uintptr_t id, uint32_t delayMs,
                         uint64_t nowMs) {
  if (destroyed) return false;
  QueueSetTimer(queue, window, id, delayMs, nowMs);
  return true;
}
