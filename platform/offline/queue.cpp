// Window class, windows and the message queue with timers, on the virtual clock: posted
// messages first in order, then the quit message, then timers that are due, by due time and,
// at equal times, in the order they were set.
#include <algorithm>
#include <cstdio>

#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {

// The frame that the windowed style adds: a fixed dialog frame on every side and a caption.
constexpr int32_t DlgFrame = 3;
constexpr int32_t Caption = 19;
constexpr int32_t MinimumTimerMs = 10;  // smaller delays, 0 included, fire after this
constexpr int32_t DefaultX = 44, DefaultY = 44;  // where the system places a new window

bool HasCaption(uint32_t style) { return (style & 0x00C00000) == 0x00C00000; }

void KillWindowTimers(PlatformWindow* window) {
  auto& t = Machine.timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const OfflineTimer& x) { return x.window == window; }),
          t.end());
}

// Scripted events whose moment has come go to the back of the posted queue.
void DeliverScripted() {
  const uint64_t tick = OfflineNowMs();
  auto& s = Machine.scripted;
  for (size_t i = 0; i < s.size();) {
    const OfflineScripted& e = s[i];
    bool due = (e.atSwap >= 0 && Machine.record.swaps >= uint64_t(e.atSwap)) ||
               (e.atTick >= 0 && tick >= uint64_t(e.atTick));
    if (!due) {
      ++i;
      continue;
    }
    OfflinePostEvent(e.kind, e.key);
    s.erase(s.begin() + i);
  }
}

}  // namespace

void OfflineQueueReset() {
  for (PlatformWindow* w : {Machine.mainWindow}) delete w;
  Machine.mainWindow = nullptr;
  Machine.classRegistered = false;
  Machine.classProc = nullptr;
  Machine.posted.clear();
  Machine.quitPosted = false;
  Machine.quitCode = 0;
  Machine.timers.clear();
  Machine.timerSequence = 0;
  Machine.scripted.clear();
  Machine.dialogScript.clear();
}

void OfflineScriptEvent(OfflineEventKind kind, uint32_t key, int64_t atSwap, int64_t atTick) {
  Machine.scripted.push_back({kind, key, atSwap, atTick});
}

void OfflinePostEvent(OfflineEventKind kind, uint32_t key) {
  PlatformWindow* window = Machine.mainWindow;
  if (!window || window->destroyed) return;
  if (kind == OfflineEventKeyDown)
    Machine.posted.push_back({window, WmKeyDown, key, 0});
  else
    Machine.posted.push_back({window, WmClose, 0, 0});
}

bool PlatformRegisterClass(void* instance, const char* className, uint32_t style,
                           PlatformWindowProc windowProc, const char* iconName) {
  if (Machine.classRegistered || !windowProc || FaultFails(FaultWindow)) return false;  // one class, registered once
  Machine.classRegistered = true;
  Machine.classProc = windowProc;
  return true;
}

PlatformWindow* PlatformCreateWindow(void* instance, const char* className, const char* title,
                                     uint32_t style, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
  if (!Machine.classRegistered || Machine.failCreateWindow || FaultFails(FaultWindow)) return nullptr;
  delete Machine.mainWindow;  // one show window per run; a second one replaces the record
  PlatformWindow* w = new PlatformWindow{};
  w->proc = Machine.classProc;
  w->style = style;
  if (x == int32_t(UseDefaultPosition)) x = DefaultX;
  if (y == int32_t(UseDefaultPosition)) y = DefaultY;
  w->rect = {x, y, x + width, y + height};
  w->clientWidth = width;
  w->clientHeight = height;
  if (HasCaption(style)) {
    w->clientWidth -= 2 * DlgFrame;
    w->clientHeight -= 2 * DlgFrame + Caption;
  }
  if (Machine.clientWidth > 0 && Machine.clientHeight > 0) {
    w->clientWidth = Machine.clientWidth;
    w->clientHeight = Machine.clientHeight;
  }
  Machine.mainWindow = w;
  OfflineWindowRecord& r = Machine.record.window;
  r = {true, false, false, style, w->rect, w->clientWidth, w->clientHeight};
  // As the system does, the creation message is handled inside the call; -1 refuses creation.
  if (w->proc(w, WmCreate, 0, 0) == -1) {
    w->destroyed = true;
    r.destroyed = true;
    return nullptr;
  }
  OfflineMark(OfflineMomentWindowCreated);
  return w;
}

void PlatformShowWindow(PlatformWindow* window, int32_t showCommand) {
  if (window && window == Machine.mainWindow && !window->destroyed) Machine.record.window.visible = true;
}

void PlatformUpdateWindow(PlatformWindow* window) {}

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  if (message == WmClose && window && !window->destroyed) {
    // Closing destroys the window: its procedure sees WmDestroy and its timers die with it.
    window->proc(window, WmDestroy, 0, 0);
    window->destroyed = true;
    KillWindowTimers(window);
    if (window == Machine.mainWindow) {
      Machine.record.window.destroyed = true;
      Machine.record.window.visible = false;
    }
  }
  return 0;
}

bool PlatformPeekMessage(PlatformMessage* message) {
  DeliverScripted();
  if (!Machine.posted.empty()) {
    *message = Machine.posted.front();
    Machine.posted.erase(Machine.posted.begin());
    return true;
  }
  if (Machine.quitPosted) {
    Machine.quitPosted = false;
    *message = {nullptr, WmQuit, uintptr_t(uint32_t(Machine.quitCode)), 0};
    return true;
  }
  const uint64_t nowMs = OfflineNowMs();
  OfflineTimer* next = nullptr;
  for (OfflineTimer& t : Machine.timers) {
    if (t.dueMs > nowMs) continue;
    if (!next || t.dueMs < next->dueMs || (t.dueMs == next->dueMs && t.sequence < next->sequence)) next = &t;
  }
  if (!next) return false;
  *message = {next->window, WmTimer, next->id, 0};
  // The timer goes on: its next period counts from when this one expired, and periods that
  // passed unseen fold into this one message.
  next->dueMs += next->periodMs;
  if (next->dueMs <= nowMs) next->dueMs = nowMs + next->periodMs;
  return true;
}

void PlatformTranslateMessage(const PlatformMessage* message) {}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  PlatformWindow* w = message->window;
  if (!w || w->destroyed || !w->proc) return 0;
  return w->proc(w, message->message, message->wParam, message->lParam);
}

void PlatformPostQuitMessage(int32_t exitCode) {
  Machine.quitPosted = true;
  Machine.quitCode = exitCode;
}

bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs) {
  if (!window || window->destroyed || FaultFails(FaultTimer)) return false;
  uint32_t period = delayMs < uint32_t(MinimumTimerMs) ? MinimumTimerMs : std::min(delayMs, 0x7FFFFFFFu);
  const uint64_t nowMs = OfflineNowMs();
  Machine.record.timerCalls.push_back({true, id, delayMs, uint32_t(nowMs)});
  OfflineTimer fresh = {window, id, period, nowMs + period, Machine.timerSequence++};
  for (OfflineTimer& t : Machine.timers) {
    if (t.window == window && t.id == id) {  // re-arming replaces the timer, pending message too
      t = fresh;
      return true;
    }
  }
  Machine.timers.push_back(fresh);
  return true;
}

void PlatformKillTimer(PlatformWindow* window, uintptr_t id) {
  Machine.record.timerCalls.push_back({false, id, 0, uint32_t(OfflineNowMs())});
  auto& t = Machine.timers;
  t.erase(std::remove_if(t.begin(), t.end(),
                         [&](const OfflineTimer& x) { return x.window == window && x.id == id; }),
          t.end());
}

void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect) {
  *rect = window ? window->rect : PlatformRect{0, 0, 0, 0};
}

void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                        bool repaint) {
  if (!window) return;
  int32_t extraW = (window->rect.right - window->rect.left) - window->clientWidth;
  int32_t extraH = (window->rect.bottom - window->rect.top) - window->clientHeight;
  window->rect = {x, y, x + width, y + height};
  window->clientWidth = width - extraW;
  window->clientHeight = height - extraH;
  if (window == Machine.mainWindow) {
    Machine.record.window.rect = window->rect;
    Machine.record.window.clientWidth = window->clientWidth;
    Machine.record.window.clientHeight = window->clientHeight;
  }
}
