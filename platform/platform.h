// The one narrow interface through which the program reaches the operating system: dialog,
// window and messages, timers, display mode, OpenGL context, heap, threads, clock and audio.
// It mirrors the Win32 calls the program was designed around (same message numbers, styles and
// flags), so the win32 backend passes values straight through and the other backends emulate them.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformWindow;     // a window or a dialog
struct PlatformDc;         // a window's device context
struct PlatformGlContext;  // an OpenGL rendering context
struct PlatformThread;     // a running thread

typedef intptr_t (*PlatformWindowProc)(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam);
typedef uint32_t (*PlatformThreadProc)(void* argument);
typedef bool (*PlatformPassProc)();  // one pass of a thread's loop; false ends the thread

struct PlatformMessage {
  PlatformWindow* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct PlatformRect {
  int32_t left, top, right, bottom;
};

// The 40-byte pixel format request, member for member as the system's descriptor.
struct PlatformPixelFormatRequest {
  uint16_t size;
  uint16_t version;
  uint32_t flags;
  uint8_t pixelType;
  uint8_t colorBits;
  uint8_t redBits, redShift, greenBits, greenShift, blueBits, blueShift;
  uint8_t alphaBits, alphaShift;
  uint8_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
  uint8_t depthBits;
  uint8_t stencilBits;
  uint8_t auxBuffers;
  uint8_t layerType;
  uint8_t reserved;
  uint32_t layerMask;
  uint32_t visibleMask;
  uint32_t damageMask;
};
static_assert(sizeof(PlatformPixelFormatRequest) == 40, "pixel format request is 40 bytes");

// The members of the display-mode record that the program sets; the rest are zero.
struct PlatformDisplayMode {
  uint16_t size;  // 156, the size of the system's record
  uint32_t fields;
  uint32_t bitsPerPel;
  uint32_t pelsWidth;
  uint32_t pelsHeight;
};

// Message numbers.
enum : uint32_t {
  WmCreate = 0x0001,
  WmDestroy = 0x0002,
  WmClose = 0x0010,
  WmQuit = 0x0012,
  WmKeyDown = 0x0100,
  WmInitDialog = 0x0110,
  WmCommand = 0x0111,
  WmTimer = 0x0113,
};

// Control ids, notifications and control messages of the setup dialog.
enum : uint32_t {
  IdOk = 1,
  IdCancel = 2,
  IdResolution = 100,  // the resolution list
  IdWindowed = 101,    // "Pencere"
  IdMusic = 201,       // "Müzik"
  CbnSelChange = 1,
  CbAddString = 0x0143,
  CbGetCurSel = 0x0147,
  CbSetCurSel = 0x014E,
  BmGetCheck = 0x00F0,
  BmSetCheck = 0x00F1,
  BstUnchecked = 0,
  BstChecked = 1,
};

enum : int32_t {
  SmCyCaption = 4,
  SmCxDlgFrame = 7,
  SmCyDlgFrame = 8,
  SmCxFullScreen = 16,
  SmCyFullScreen = 17,
};

enum : uint32_t {
  VkEscape = 0x1B,
  SwShowNormal = 1,
  ClassStyleVRedraw = 0x0001,
  ClassStyleHRedraw = 0x0002,
  ClassStyleOwnDc = 0x0020,
  WindowStyleCaption = 0x00C00000,     // a title bar, and with it a frame
  WindowStyleWindowed = 0x06CA0000,    // caption, system menu, minimise box, clip siblings and children
  WindowStyleFullScreen = 0x86000000,  // popup, clip siblings and children
  UseDefaultPosition = 0x80000000,     // CW_USEDEFAULT
  MbOk = 0x00,
  MbIconError = 0x10,
  MbIconWarning = 0x30,
  CdsFullScreen = 4,
  DispChangeSuccessful = 0,
  DmBitsPerPel = 0x00040000,
  DmPelsWidth = 0x00080000,
  DmPelsHeight = 0x00100000,
  PfdDrawToWindow = 0x04,
  PfdSupportOpenGl = 0x20,
  PfdDoubleBuffer = 0x01,
  PfdTypeRgba = 0,
  GmemZeroInit = 0x40,
};

// A window of this style has a caption, and so a frame around its client area.
inline bool PlatformHasCaption(uint32_t style) { return (style & WindowStyleCaption) == WindowStyleCaption; }

// Setup dialog, run modally from the template resource of that name.
intptr_t PlatformDialogBox(void* instance, const char* templateName, PlatformWindowProc dialogProc);
void PlatformEndDialog(PlatformWindow* dialog, intptr_t result);
intptr_t PlatformSendItemMessage(PlatformWindow* dialog, int32_t itemId, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam);
void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect);
void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                        bool repaint);
int32_t PlatformGetSystemMetrics(int32_t index);

// Window class, window and message queue. The window procedure receives WmCreate inside
// PlatformCreateWindow. PlatformPeekMessage never waits; timer messages come when due.
bool PlatformRegisterClass(void* instance, const char* className, uint32_t style,
                           PlatformWindowProc windowProc, const char* iconName);
PlatformWindow* PlatformCreateWindow(void* instance, const char* className, const char* title,
                                     uint32_t style, int32_t x, int32_t y, int32_t width,
                                     int32_t height);
void PlatformShowWindow(PlatformWindow* window, int32_t showCommand);
void PlatformUpdateWindow(PlatformWindow* window);
intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
bool PlatformPeekMessage(PlatformMessage* message);
void PlatformTranslateMessage(const PlatformMessage* message);
intptr_t PlatformDispatchMessage(const PlatformMessage* message);
void PlatformPostQuitMessage(int32_t exitCode);

// One-shot use of periodic timers as the program makes them: SetTimer/KillTimer semantics,
// a delay of 0 fires at the smallest delay the system has. False when the timer cannot be set.
bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs);
void PlatformKillTimer(PlatformWindow* window, uintptr_t id);

int32_t PlatformMessageBox(PlatformWindow* owner, const char* text, const char* caption, uint32_t type);
int32_t PlatformShowCursor(bool show);
void PlatformSetScreenSaverActive(bool active);  // the user profile is not updated
// A null mode returns to the mode stored for the desktop.
int32_t PlatformChangeDisplaySettings(const PlatformDisplayMode* mode, uint32_t flags);

// Device context, pixel format and OpenGL context.
PlatformDc* PlatformGetDc(PlatformWindow* window);
void PlatformReleaseDc(PlatformWindow* window, PlatformDc* dc);
int32_t PlatformChoosePixelFormat(PlatformDc* dc, const PlatformPixelFormatRequest* request);
bool PlatformSetPixelFormat(PlatformDc* dc, int32_t format, const PlatformPixelFormatRequest* request);
PlatformGlContext* PlatformGlCreateContext(PlatformDc* dc);
bool PlatformGlMakeCurrent(PlatformDc* dc, PlatformGlContext* context);  // null context: none current
bool PlatformGlDeleteContext(PlatformGlContext* context);
void PlatformSwapBuffers(PlatformDc* dc);

// Clock, heap, threads.
uint32_t PlatformGetTickCount();
void* PlatformGlobalAlloc(uint32_t flags, size_t bytes);  // GmemZeroInit: zero-filled; null on failure
void PlatformGlobalFree(void* block);
[[noreturn]] void PlatformExitProcess(uint32_t exitCode);  // every thread ends, the system's too
PlatformThread* PlatformCreateThread(PlatformThreadProc proc, void* argument);
void PlatformSetThreadTimeCritical(PlatformThread* thread);
void PlatformCloseThread(PlatformThread* thread);  // releases the handle; the thread runs on
// A thread whose body is a loop of passes: `pass` runs, then the thread sleeps `sleepMs`, until a
// pass returns false. Where threads cannot run beside the program (the browser), the platform
// runs the passes itself between frames; there, PlatformCreateThread makes no thread at all.
PlatformThread* PlatformCreatePassThread(PlatformPassProc pass, uint32_t sleepMs);
void PlatformSleep(uint32_t ms);

// Audio device: 16-bit signed stereo PCM on the default output. One buffer, played in a loop
// for ever once written; the position counts bytes played since the write, modulo 2^32.
bool PlatformAudioOpen(uint32_t rate);
void PlatformAudioClose();
void PlatformAudioReset();  // stops playing and returns every buffer; the position restarts at 0
void PlatformAudioPrepare(void* data, uint32_t bytes);
void PlatformAudioUnprepare();
bool PlatformAudioWrite();  // starts looping the prepared buffer; false when the device refuses it
uint32_t PlatformAudioGetPosition();
