// The show window in the browser: the page's canvas, the message queue with timers and keys, the
// WebGL 2 context under the fixed-function layer, full screen, cursor, wake lock and message boxes.
// The program's loops never wait, so a buffer swap is where the page gets its turn: it waits for
// the next animation frame (or, on the virtual clock, only lets the page run).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>

#include "platform/glff/glff.h"
#include "platform/message_queue.h"
#include "platform/web/web_backend.h"

struct PlatformDc {
  PlatformWindow* window;
};

struct PlatformGlContext {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle;
  PlatformDc* dc;
  bool layerReady;
};

EM_JS(void, WebShowWindow, (int width, int height, int fullScreen), { Module.page.showWindow(width, height, fullScreen); });
EM_JS(int, WebTakeKey, (), { return Module.page.takeKey(); });
EM_JS(int, WebPageWidth, (), { return window.innerWidth; });
EM_JS(int, WebPageHeight, (), { return window.innerHeight; });
EM_JS(void, WebLeaveFullScreen, (), { Module.page.leaveFullScreen(); });
EM_JS(void, WebCursor, (int visible), { Module.page.cursor(visible); });
EM_JS(void, WebWakeLock, (int on), { Module.page.wakeLock(on); });
EM_JS(void, WebMessageBox, (const char* text, const char* caption),
      { Module.page.messageBox(UTF8ToString(text), UTF8ToString(caption)); });
EM_JS(void, WebGraphicsFailed, (int lost), { Module.page.graphicsFailed(lost); });
EM_ASYNC_JS(void, WebNextFrame, (int virtualClock), { await Module.page.nextFrame(virtualClock); });

namespace {

PlatformWindowProc ClassProc;
PlatformWindow* MainWindow;
PlatformDc MainDc;
MessageQueue Queue;  // timers on the clock's millisecond count
int32_t CursorCount;
PlatformGlContext* Current;
std::vector<PlatformGlContext*> Contexts;  // alive: a second teardown (Escape twice) deletes nothing
uint64_t Swaps;

uint64_t NowMs() { return WebNow() / WebUnitsPerMs; }

void TakeKeys() {
  for (int key = WebTakeKey(); key >= 0; key = WebTakeKey()) WebPostKey(uint32_t(key));
}

}  // namespace

void WebPostKey(uint32_t key) {
  if (MainWindow && !MainWindow->destroyed) QueuePost(&Queue, {MainWindow, WmKeyDown, key, 0});
}

bool PlatformRegisterClass(void*, const char*, uint32_t, PlatformWindowProc windowProc, const char*) {
  if (ClassProc || !windowProc) return false;
  ClassProc = windowProc;
  return true;
}

// The page draws no frame around the canvas that the program must count: the client area is
// the whole window.
PlatformWindow* PlatformCreateWindow(void*, const char*, const char*, uint32_t style, int32_t x, int32_t y,
                                     int32_t width, int32_t height) {
  if (!ClassProc || width <= 0 || height <= 0) return nullptr;
  PlatformWindow* window = new PlatformWindow{};
  window->proc = ClassProc;
  window->style = style;
  if (x == int32_t(UseDefaultPosition)) x = 0;
  if (y == int32_t(UseDefaultPosition)) y = 0;
  window->rect = {x, y, x + width, y + height};
  window->clientWidth = width;
  window->clientHeight = height;
  MainWindow = window;
  if (window->proc(window, WmCreate, 0, 0) == -1) {
    window->destroyed = true;
    return nullptr;
  }
  return window;
}

void PlatformShowWindow(PlatformWindow* window, int32_t) {
  if (window && !window->destroyed)
    WebShowWindow(window->clientWidth, window->clientHeight, !PlatformHasCaption(window->style));
}

void PlatformUpdateWindow(PlatformWindow*) {}

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t) {
  if (message == WmClose && window) QueueWindowClose(&Queue, window, window->proc, &window->destroyed);
  return 0;
}

bool PlatformPeekMessage(PlatformMessage* message) {
  WebRunThreads();
  TakeKeys();
  return QueueTake(&Queue, NowMs(), message);
}

void PlatformTranslateMessage(const PlatformMessage*) {}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  PlatformWindow* window = message->window;
  return window ? QueueWindowDispatch(*message, window->proc, window->destroyed) : 0;
}

void PlatformPostQuitMessage(int32_t exitCode) { QueuePostQuit(&Queue, exitCode); }

bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs) {
  return window && QueueWindowSetTimer(&Queue, window, window->destroyed, id, delayMs, NowMs());
}

void PlatformKillTimer(PlatformWindow* window, uintptr_t id) { QueueKillTimer(&Queue, window, id); }

// The box stays on the page while the program goes on: the page cannot wait for a click inside a
// window procedure (only the program's own loops may wait), and every box the program shows is
// followed by its end.
int32_t PlatformMessageBox(PlatformWindow*, const char* text, const char* caption, uint32_t) {
  WebMessageBox(text, caption);
  return 1;  // IDOK
}

int32_t PlatformShowCursor(bool show) {
  CursorCount += show ? 1 : -1;
  WebCursor(CursorCount >= 0);
  return CursorCount;
}

void PlatformSetScreenSaverActive(bool active) { WebWakeLock(!active); }

// Full screen is the browser's: the page asks for it when the user presses Start, and the canvas
// keeps the show's size, scaled and letterboxed at 4:3. Any size is accepted.
int32_t PlatformChangeDisplaySettings(const PlatformDisplayMode* mode, uint32_t) {
  if (!mode) WebLeaveFullScreen();
  return DispChangeSuccessful;
}

int32_t PlatformGetSystemMetrics(int32_t index) {
  switch (index) {
    case SmCxFullScreen: return WebPageWidth();
    case SmCyFullScreen: return WebPageHeight();
    default: return 0;  // no frame, no caption
  }
}

PlatformDc* PlatformGetDc(PlatformWindow* window) {
  if (!window || window->destroyed) return nullptr;
  MainDc.window = window;
  return &MainDc;
}

void PlatformReleaseDc(PlatformWindow*, PlatformDc*) {}

int32_t PlatformChoosePixelFormat(PlatformDc* dc, const PlatformPixelFormatRequest* request) {
  return dc && request && (request->flags & PfdSupportOpenGl) ? 1 : 0;
}

bool PlatformSetPixelFormat(PlatformDc* dc, int32_t format, const PlatformPixelFormatRequest*) {
  return dc && format == 1;
}

PlatformGlContext* PlatformGlCreateContext(PlatformDc* dc) {
  if (!dc || !dc->window) return nullptr;
  emscripten_set_canvas_element_size("#canvas", dc->window->clientWidth, dc->window->clientHeight);
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.alpha = false;  // no alpha bits: destination alpha reads as 1 in the show's blends
  attributes.depth = true;
  attributes.stencil = false;
  attributes.antialias = false;
  attributes.premultipliedAlpha = false;
  attributes.preserveDrawingBuffer = false;
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context("#canvas", &attributes);
  if (handle <= 0) {
    // The program draws on without a word: the page says what is missing, and the show ends
    // before its music starts.
    WebGraphicsFailed(0);
    PlatformPostQuitMessage(1);
    return nullptr;
  }
  PlatformGlContext* context = new PlatformGlContext{handle, dc, false};
  Contexts.push_back(context);
  return context;
}

bool PlatformGlMakeCurrent(PlatformDc* dc, PlatformGlContext* context) {
  if (context && std::find(Contexts.begin(), Contexts.end(), context) == Contexts.end()) return false;
  if (!context) {
    emscripten_webgl_make_context_current(0);
    Current = nullptr;
    return true;
  }
  if (emscripten_webgl_make_context_current(context->handle) != EMSCRIPTEN_RESULT_SUCCESS) return false;
  Current = context;
  if (!context->layerReady) context->layerReady = GlffInit();
  return context->layerReady;
}

bool PlatformGlDeleteContext(PlatformGlContext* context) {
  auto alive = std::find(Contexts.begin(), Contexts.end(), context);
  if (!context || alive == Contexts.end()) return false;
  Contexts.erase(alive);
  if (Current == context) Current = nullptr;
  GlffShutdown();
  emscripten_webgl_destroy_context(context->handle);
  delete context;
  return true;
}

void PlatformSwapBuffers(PlatformDc* dc) {
  GlffDrawHeld();  // the picture is read and shown whole
  WebSwap swap{};
  swap.index = Swaps++;
  swap.now = WebNow();
  if (dc && dc->window) {
    swap.width = dc->window->clientWidth;
    swap.height = dc->window->clientHeight;
  }
  swap.hasContext = Current && Current->dc == dc;
  // A context lost during the show ends it, in words: a restored one would need every texture
  // and display list made again, which the program makes only while it loads.
  static bool lostTold;
  if (Current && !lostTold && emscripten_is_webgl_context_lost(Current->handle)) {
    lostTold = true;
    WebGraphicsFailed(1);
    PlatformPostQuitMessage(1);
  }
  WebAudioPump();
  if (WebSwapHook hook = WebCurrentSwapHook()) {
    const uint64_t next = hook(&swap);
    if (WebVirtualClock()) WebAdvanceTo(next);
  }
  WebNextFrame(WebVirtualClock());
  WebRunThreads();
}

void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect) {
  *rect = window ? window->rect : PlatformRect{0, 0, 0, 0};
}
