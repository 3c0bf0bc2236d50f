// Window class, windows and the message queue with timers, on the virtual clock; scripted input
// joins the posted messages when its moment comes.
#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {

// The frame that the windowed style adds: a fixed dialog frame on every side and a caption.
constexpr int32_t DlgFrame = 3;
// With DlgFrame on each side plus this caption, a captioned 640x480 window gets a 634x455 client
// area.
constexpr int32_t Caption = 19;
constexpr int32_t DefaultX = 44, DefaultY = 44;  // where the system places a new window

// Scripted events whose moment has come go to the back of the posted queue.
void DeliverScripted() {
  // The tick is read once, so every event in one pass is judged against the same time.
  const uint64_t tick = OfflineNowMs();
  auto& s = Machine.scripted;
  for (size_t i = 0; i < s.size();) {
    const OfflineScripted& e = s[i];
    // A negative atSwap or atTick switches that trigger off. Reaching either trigger makes the
    // event due.
    bool due = (e.atSwap >= 0 && Machine.record.swaps >= uint64_t(e.atSwap)) ||
               (e.atTick >= 0 && tick >= uint64_t(e.atTick));
    if (!due) {
      ++i;
      continue;
    }
    // OfflinePostEvent drops the event when there is no live main window, but the event is still
    // erased from the script.
    OfflinePostEvent(e.kind, e.key);
    // Erasing without advancing i checks the element that moved into slot i, and it keeps the due
    // events in script order.
    s.erase(s.begin() + i);
  }
}

}  // namespace

void OfflineQueueReset() {
  // Runs once, for the single main window; deleting null does nothing.
  for (PlatformWindow* w : {Machine.mainWindow}) delete w;
  Machine.mainWindow = nullptr;
  Machine.classRegistered = false;
  Machine.classProc = nullptr;
  QueueClear(&Machine.queue);
  Machine.scripted.clear();
  Machine.dialogScript.clear();
}

void OfflineScriptEvent(OfflineEventKind kind, uint32_t key, int64_t atSwap, int64_t atTick) {
  Machine.scripted.push_back({kind, key, atSwap, atTick});
}

void OfflinePostEvent(OfflineEventKind kind, uint32_t key) {
  PlatformWindow* window = Machine.mainWindow;
  if (!window || window->destroyed) return;
  // Every kind other than key-down posts WmClose.
  if (kind == OfflineEventKeyDown)
    QueuePost(&Machine.queue, {window, WmKeyDown, key, 0});
  else
    QueuePost(&Machine.queue, {window, WmClose, 0, 0});
}

bool PlatformRegisterClass(void* instance, const char* className, uint32_t style,
                           PlatformWindowProc windowProc, const char* iconName) {
  // Only the window procedure is kept; the instance, name, style and icon name are ignored.
  if (Machine.classRegistered || !windowProc || FaultFails(FaultWindow)) return false;  // one class, registered once
  Machine.classRegistered = true;
  Machine.classProc = windowProc;
  return true;
}

PlatformWindow* PlatformCreateWindow(void* instance, const char* className, const char* title,
                                     uint32_t style, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
  if (!Machine.classRegistered || Machine.failCreateWindow || FaultFails(FaultWindow)) return nullptr;
  // The previous window is freed and replaced, so a second call leaves only the new one.
  delete Machine.mainWindow;  // one show window per run; a second one replaces the record
  PlatformWindow* w = new PlatformWindow{};
  w->proc = Machine.classProc;
  w->style = style;
  if (x == int32_t(UseDefaultPosition)) x = DefaultX;
  if (y == int32_t(UseDefaultPosition)) y = DefaultY;
  w->rect = {x, y, x + width, y + height};
  w->clientWidth = width;
  w->clientHeight = height;
  // The client area is the outer size minus both frames and the caption.
  if (PlatformHasCaption(style)) {
    w->clientWidth -= 2 * DlgFrame;
    w->clientHeight -= 2 * DlgFrame + Caption;
  }
  // The configured client size overrides the computed one only when both values are positive.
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
  // The moment is marked only for a window that was created.
  OfflineMark(OfflineMomentWindowCreated);
  return w;
}

void PlatformShowWindow(PlatformWindow* window, int32_t showCommand) {
  if (window && window == Machine.mainWindow && !window->destroyed) Machine.record.window.visible = true;
}

void PlatformUpdateWindow(PlatformWindow* window) {}

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  // The record changes only when QueueWindowClose returns true and the window is the main one.
  if (message == WmClose && window && QueueWindowClose(&Machine.queue, window, window->proc, &window->destroyed) &&
      window == Machine.mainWindow) {
    Machine.record.window.destroyed = true;
    Machine.record.window.visible = false;
  }
  return 0;
}

bool PlatformPeekMessage(PlatformMessage* message) {
  // Due scripted events are queued first, so one that is due now can be taken in this same call.
  DeliverScripted();
  return QueueTake(&Machine.queue, OfflineNowMs(), message);
}

void PlatformTranslateMessage(const PlatformMessage* message) {}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  PlatformWindow* w = message->window;
  // A message with no window is not dispatched and gives 0.
  return w ? QueueWindowDispatch(*message, w->proc, w->destroyed) : 0;
}

void PlatformPostQuitMessage(int32_t exitCode) { QueuePostQuit(&Machine.queue, exitCode); }

bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs) {
  if (!window || window->destroyed || FaultFails(FaultTimer)) return false;
  const uint64_t nowMs = OfflineNowMs();
  // The call is recorded only after the checks pass, with the millisecond count cut to 32 bits.
  Machine.record.timerCalls.push_back({true, id, delayMs, uint32_t(nowMs)});
  return QueueWindowSetTimer(&Machine.queue, window, window->destroyed, id, delayMs, nowMs);
}

void PlatformKillTimer(PlatformWindow* window, uintptr_t id) {
  // A kill is recorded even for a null or unknown window.
  Machine.record.timerCalls.push_back({false, id, 0, uint32_t(OfflineNowMs())});
  QueueKillTimer(&Machine.queue, window, id);
}

void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect) {
  *rect = window ? window->rect : PlatformRect{0, 0, 0, 0};
}

void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                        bool repaint) {
  if (!window) return;
  // The frame size is kept across the move: a 640-wide rect with a 634 client has 6 extra, so
  // moving to 800 wide gives a client 794 wide.
  int32_t extraW = (window->rect.right - window->rect.left) - window->clientWidth;
  int32_t extraH = (window->rect.bottom - window->rect.top) - window->clientHeight;
  window->rect = {x, y, x + width, y + height};
  window->clientWidth = width - extraW;
  window->clientHeight = height - extraH;
  // The record follows only the main window.
  if (window == Machine.mainWindow) {
    Machine.record.window.rect = window->rect;
    Machine.record.window.clientWidth = window->clientWidth;
    Machine.record.window.clientHeight = window->clientHeight;
  }
}
