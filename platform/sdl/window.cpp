// SDL windows and the message queue (posted messages, input, timers), display mode, cursor,
// screen saver, message boxes, and the OpenGL context. In full screen the show renders into an
// off-screen framebuffer of the chosen size, shown scaled and letterboxed at 4:3 on the desktop,
// so the desktop's mode is never switched.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gl.h"
#include "platform/message_queue.h"
#include "platform/sdl/icon.h"
#include "platform/sdl/sdl_backend.h"

#ifndef GL_FRAMEBUFFER
#define GL_FRAMEBUFFER 0x8D40
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_RENDERBUFFER 0x8D41
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_DEPTH_ATTACHMENT 0x8D00
#define GL_DEPTH_COMPONENT24 0x81A6
#define GL_FRAMEBUFFER_COMPLETE 0x8CD5
#endif

struct PlatformGlContext {
  SDL_GLContext sdl;
  PlatformWindow* window;
  GLuint framebuffer;  // non-zero in full screen
  GLuint colourBuffer, depthBuffer;
};

namespace {

struct WindowClass {
  std::string name;
  PlatformWindowProc proc;
};

std::vector<WindowClass> Classes;
std::vector<PlatformWindow*> Windows;
MessageQueue Queue;  // timers on SDL's millisecond count
int32_t CursorCount;
PlatformGlContext* Current;

// OpenGL 3.0 framebuffer entry points, for the full-screen letterbox.
typedef void(APIENTRY* GenFn)(GLsizei, GLuint*);
typedef void(APIENTRY* BindFn)(GLenum, GLuint);
typedef void(APIENTRY* StorageFn)(GLenum, GLenum, GLsizei, GLsizei);
typedef void(APIENTRY* AttachFn)(GLenum, GLenum, GLenum, GLuint);
typedef void(APIENTRY* BlitFn)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
typedef GLenum(APIENTRY* StatusFn)(GLenum);
GenFn GenFramebuffers, GenRenderbuffers;
BindFn BindFramebuffer, BindRenderbuffer;
StorageFn RenderbufferStorage;
AttachFn FramebufferRenderbuffer;
BlitFn BlitFramebuffer;
StatusFn CheckFramebufferStatus;

bool LoadFramebufferFunctions() {
  GenFramebuffers = reinterpret_cast<GenFn>(SDL_GL_GetProcAddress("glGenFramebuffers"));
  GenRenderbuffers = reinterpret_cast<GenFn>(SDL_GL_GetProcAddress("glGenRenderbuffers"));
  BindFramebuffer = reinterpret_cast<BindFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  BindRenderbuffer = reinterpret_cast<BindFn>(SDL_GL_GetProcAddress("glBindRenderbuffer"));
  RenderbufferStorage = reinterpret_cast<StorageFn>(SDL_GL_GetProcAddress("glRenderbufferStorage"));
  FramebufferRenderbuffer = reinterpret_cast<AttachFn>(SDL_GL_GetProcAddress("glFramebufferRenderbuffer"));
  BlitFramebuffer = reinterpret_cast<BlitFn>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
  CheckFramebufferStatus = reinterpret_cast<StatusFn>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
  return GenFramebuffers && GenRenderbuffers && BindFramebuffer && BindRenderbuffer && RenderbufferStorage &&
         FramebufferRenderbuffer && BlitFramebuffer && CheckFramebufferStatus;
}

// A colour buffer without alpha and the deepest depth buffer, of the show's size; false when the
// driver has no framebuffer objects or cannot complete one (SDL's error says which).
bool FramebufferCreate(PlatformGlContext* context, int32_t width, int32_t height) {
  if (!LoadFramebufferFunctions()) {
    SDL_SetError("the OpenGL driver has no framebuffer objects");
    return false;
  }
  GenFramebuffers(1, &context->framebuffer);
  BindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
  GenRenderbuffers(1, &context->colourBuffer);
  BindRenderbuffer(GL_RENDERBUFFER, context->colourBuffer);
  RenderbufferStorage(GL_RENDERBUFFER, GL_RGB8, width, height);
  FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, context->colourBuffer);
  GenRenderbuffers(1, &context->depthBuffer);
  BindRenderbuffer(GL_RENDERBUFFER, context->depthBuffer);
  RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, context->depthBuffer);
  GLenum status = CheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    BindFramebuffer(GL_FRAMEBUFFER, 0);
    context->framebuffer = 0;
    SDL_SetError("framebuffer of %dx%d incomplete (status 0x%04X)", width, height, status);
    return false;
  }
  return true;
}

// A part of the show window could not be made: say what, keep the window hidden, and post the
// quit with code 1 that ends the program at its first message check, as the creation failures
// of the full-screen mode and the audio output do.
void CreationFailed(PlatformWindow* window, const char* what) {
  SdlFail(what);
  window->failed = true;
  PlatformPostQuitMessage(1);
}

// Shows the off-screen frame scaled to the largest 4:3 rectangle of the desktop, black around it.
void LetterboxPresent(PlatformGlContext* context) {
  PlatformWindow* window = context->window;
  int drawableWidth = 0, drawableHeight = 0;
  SDL_GL_GetDrawableSize(window->sdl, &drawableWidth, &drawableHeight);
  int width = drawableWidth, height = drawableWidth * 3 / 4;
  if (height > drawableHeight) {
    height = drawableHeight;
    width = drawableHeight * 4 / 3;
  }
  int x = (drawableWidth - width) / 2, y = (drawableHeight - height) / 2;
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  BindFramebuffer(GL_READ_FRAMEBUFFER, context->framebuffer);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  BlitFramebuffer(0, 0, window->clientWidth, window->clientHeight, x, y, x + width, y + height,
                  GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(window->sdl);
  BindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

// What a framed window adds around its client area on each side: the dialog frame, and the
// caption above. Unframed windows are all client area.
PlatformRect Frame(const PlatformWindow* window) {
  if (!window->framed) return {0, 0, 0, 0};
  return {SdlDialogFrame, SdlDialogFrame + SdlCaption, SdlDialogFrame, SdlDialogFrame};
}

// The client area of a window whose outer size, frame included, is width by height.
void SetOuterSize(PlatformWindow* window, int32_t width, int32_t height) {
  const PlatformRect frame = Frame(window);
  window->clientWidth = width - frame.left - frame.right;
  window->clientHeight = height - frame.top - frame.bottom;
}

uint32_t KeyCode(SDL_Keycode key) {
  if (key == SDLK_ESCAPE) return VkEscape;
  if (key >= 'a' && key <= 'z') return static_cast<uint32_t>(key - 'a' + 'A');
  if (key > 0 && key < 128) return static_cast<uint32_t>(key);
  return 0xFF;
}

PlatformWindow* WindowFromId(uint32_t id) {
  SDL_Window* sdl = SDL_GetWindowFromID(id);
  for (PlatformWindow* window : Windows)
    if (window->sdl == sdl && !window->destroyed) return window;
  return nullptr;
}

// Turns waiting SDL events into window messages.
void PumpEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_KEYDOWN) {
      PlatformWindow* window = WindowFromId(event.key.windowID);
      if (window) QueuePost(&Queue, {window, WmKeyDown, KeyCode(event.key.keysym.sym), 0});
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
      PlatformWindow* window = WindowFromId(event.window.windowID);
      if (window) QueuePost(&Queue, {window, WmClose, 0, 0});
    } else if (event.type == SDL_QUIT) {
      for (PlatformWindow* window : Windows)
        if (!window->destroyed) QueuePost(&Queue, {window, WmClose, 0, 0});
    }
  }
}

}  // namespace

bool PlatformRegisterClass(void*, const char* className, uint32_t, PlatformWindowProc windowProc, const char*) {
  Classes.push_back({className, windowProc});
  return true;
}

PlatformWindow* PlatformCreateWindow(void*, const char* className, const char* title, uint32_t style, int32_t x,
                                     int32_t y, int32_t width, int32_t height) {
  if (!SdlInit()) return nullptr;
  PlatformWindowProc proc = nullptr;
  for (const WindowClass& windowClass : Classes)
    if (windowClass.name == className) proc = windowClass.proc;
  if (!proc) return nullptr;

  PlatformWindow* window = new PlatformWindow{};
  window->proc = proc;
  window->style = style;
  window->framed = PlatformHasCaption(style);
  SetOuterSize(window, width, height);
  bool defaultPosition = static_cast<uint32_t>(x) == UseDefaultPosition;
  int sdlX = defaultPosition ? SDL_WINDOWPOS_CENTERED : x;
  int sdlY = defaultPosition ? SDL_WINDOWPOS_CENTERED : y;
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (!window->framed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  // The visual is chosen with the window: RGB without alpha, the deepest depth buffer there is.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const int depths[] = {32, 24, 16};
  for (int depth : depths) {
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    window->sdl = SDL_CreateWindow(title, sdlX, sdlY, window->clientWidth, window->clientHeight, flags);
    if (window->sdl) break;
  }
  if (!window->sdl) {
    SdlFail("cannot create the show window");
    delete window;
    return nullptr;
  }
  SdlSetIcon(window->sdl);
  Windows.push_back(window);
  proc(window, WmCreate, 0, 0);
  return window;
}

// A window whose context or framebuffer could not be made stays hidden: the quit posted with
// the failure ends the program before anything would be drawn into it.
void PlatformShowWindow(PlatformWindow* window, int32_t) {
  if (!window || !window->sdl || window->failed) return;
  SDL_ShowWindow(window->sdl);
  // Raised and given the keyboard focus, so that Escape works at once, without a click.
  SDL_RaiseWindow(window->sdl);
  SDL_SetWindowInputFocus(window->sdl);
}

void PlatformUpdateWindow(PlatformWindow*) {}

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t) {
  if (message == WmClose && window && !window->destroyed) {
    if (window->sdl) SDL_HideWindow(window->sdl);
    QueueWindowClose(&Queue, window, window->proc, &window->destroyed);
  }
  return 0;
}

bool PlatformPeekMessage(PlatformMessage* message) {
  PumpEvents();
  return QueueTake(&Queue, SDL_GetTicks64(), message);
}

void PlatformTranslateMessage(const PlatformMessage*) {}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  PlatformWindow* window = message->window;
  return window ? QueueWindowDispatch(*message, window->proc, window->destroyed) : 0;
}

void PlatformPostQuitMessage(int32_t exitCode) { QueuePostQuit(&Queue, exitCode); }

bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs) {
  return window && QueueWindowSetTimer(&Queue, window, window->destroyed, id, delayMs, SDL_GetTicks64());
}

void PlatformKillTimer(PlatformWindow* window, uintptr_t id) { QueueKillTimer(&Queue, window, id); }

int32_t PlatformMessageBox(PlatformWindow*, const char* text, const char* caption, uint32_t type) {
  // Also on stderr, where a user who started the program from a terminal or a script looks.
  std::fprintf(stderr, "quorvask: %s\n", text);
  if (!SdlInit()) return 1;
  const bool error = (type & 0xF0) == MbIconError;
  if (error && !SdlTakeErrorBox()) return 1;
  uint32_t flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
  SdlShowBox(flags, caption, text);
  return 1;  // IDOK
}

int32_t PlatformShowCursor(bool show) {
  CursorCount += show ? 1 : -1;
  if (SdlInit()) SDL_ShowCursor(CursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return CursorCount;
}

void PlatformSetScreenSaverActive(bool active) {
  if (!SdlInit()) return;
  if (active)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

// Full screen covers the desktop at its own mode and letterboxes the show, so any size is accepted.
int32_t PlatformChangeDisplaySettings(const PlatformDisplayMode*, uint32_t) { return DispChangeSuccessful; }

PlatformDc* PlatformGetDc(PlatformWindow* window) { return reinterpret_cast<PlatformDc*>(window); }

void PlatformReleaseDc(PlatformWindow*, PlatformDc*) {}

int32_t PlatformChoosePixelFormat(PlatformDc*, const PlatformPixelFormatRequest*) { return 1; }

bool PlatformSetPixelFormat(PlatformDc*, int32_t, const PlatformPixelFormatRequest*) { return true; }

PlatformGlContext* PlatformGlCreateContext(PlatformDc* dc) {
  PlatformWindow* window = reinterpret_cast<PlatformWindow*>(dc);
  if (!window || !window->sdl) return nullptr;
  SDL_GLContext sdl = SDL_GL_CreateContext(window->sdl);
  if (!sdl) {
    CreationFailed(window, "cannot create the OpenGL context");
    return nullptr;
  }
  PlatformGlContext* context = new PlatformGlContext{};
  context->sdl = sdl;
  context->window = window;
  if (!window->framed && !FramebufferCreate(context, window->clientWidth, window->clientHeight)) {
    CreationFailed(window, "cannot make the off-screen framebuffer that full screen draws into");
    SDL_GL_MakeCurrent(window->sdl, nullptr);
    SDL_GL_DeleteContext(sdl);
    delete context;
    return nullptr;
  }
  SDL_GL_MakeCurrent(window->sdl, nullptr);
  return context;
}

bool PlatformGlMakeCurrent(PlatformDc* dc, PlatformGlContext* context) {
  PlatformWindow* window = reinterpret_cast<PlatformWindow*>(dc);
  if (!window || !window->sdl) return false;
  if (!context) {
    Current = nullptr;
    return SDL_GL_MakeCurrent(window->sdl, nullptr) == 0;
  }
  if (SDL_GL_MakeCurrent(window->sdl, context->sdl) != 0) {
    CreationFailed(window, "cannot make the OpenGL context current");
    return false;
  }
  Current = context;
  if (context->framebuffer) BindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
  return true;
}

bool PlatformGlDeleteContext(PlatformGlContext* context) {
  if (!context) return false;
  if (Current == context) Current = nullptr;
  SDL_GL_DeleteContext(context->sdl);
  delete context;
  return true;
}

void PlatformSwapBuffers(PlatformDc* dc) {
  PlatformWindow* window = reinterpret_cast<PlatformWindow*>(dc);
  if (!window || !window->sdl || !Current || Current->window != window) return;
  if (Current->framebuffer)
    LetterboxPresent(Current);
  else
    SDL_GL_SwapWindow(window->sdl);
}

int32_t PlatformGetSystemMetrics(int32_t index) {
  SdlInit();
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  switch (index) {
    case SmCxFullScreen:
      return usable.w;
    case SmCyFullScreen:
      return usable.h - SdlCaption;
    case SmCxDlgFrame:
    case SmCyDlgFrame:
      return SdlDialogFrame;
    case SmCyCaption:
      return SdlCaption;
    default:
      return 0;
  }
}

void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect) {
  const PlatformRect frame = Frame(window);
  *rect = {window->x, window->y, window->x + frame.left + window->clientWidth + frame.right,
           window->y + frame.top + window->clientHeight + frame.bottom};
}

void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  window->x = x;
  window->y = y;
  SetOuterSize(window, width, height);
  if (window->sdl) {
    const PlatformRect frame = Frame(window);
    SDL_SetWindowSize(window->sdl, window->clientWidth, window->clientHeight);
    SDL_SetWindowPosition(window->sdl, x + frame.left, y + frame.top);
  }
}
