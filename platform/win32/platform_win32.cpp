// The Windows backend of the platform interface: each function is the Win32 call it stands for.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <mmsystem.h>

// Choosing and setting a pixel format copy the interface's request byte for byte into a
// PIXELFORMATDESCRIPTOR, so the two records must be the same size or the copy would cut or overrun
// one of them.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == sizeof(PlatformPixelFormatRequest),
              "the pixel format request is the system's descriptor");
// The build stops here if the system's display-mode or time records are not the sizes the
// interface counts on; the mode's own size field is passed on as dmSize.
static_assert(sizeof(DEVMODEA) == 156, "the display-mode record is the 156-byte DEVMODEA");
static_assert(sizeof(MMTIME) == 12, "a byte position is reported in a 12-byte MMTIME");
// Equal values let the position and style the program gives reach CreateWindowExA unchanged, with
// no mapping.
static_assert(CW_USEDEFAULT == (int)UseDefaultPosition && WS_CAPTION == WindowStyleCaption,
              "window values pass straight through");

// The interface's procedures use the C calling convention; the system calls back with stdcall,
// so each kind of callback goes through a trampoline that forwards to the registered procedure.
static PlatformWindowProc ClassWindowProc;
// There is one slot, filled only while PlatformDialogBox runs its modal loop; a second dialog
// opened inside the first would overwrite it, and it is empty again once the outer one returns.
static PlatformWindowProc ActiveDialogProc;

// The window handle itself is the interface's window pointer. Until a procedure is registered,
// messages get the system's default handling.
static LRESULT CALLBACK WindowTrampoline(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!ClassWindowProc) return DefWindowProcA(window, message, wParam, lParam);
  return ClassWindowProc(reinterpret_cast<PlatformWindow*>(window), message, wParam, lParam);
}

// FALSE tells the dialog manager the message was not handled, so it does its default work.
static INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!ActiveDialogProc) return FALSE;
  return ActiveDialogProc(reinterpret_cast<PlatformWindow*>(dialog), message, wParam, lParam);
}

// Handles and interface pointers are the same bits: no lookup and no allocation, so a null pointer
// becomes a null handle.
static HWND Hwnd(PlatformWindow* window) { return reinterpret_cast<HWND>(window); }
static HDC Hdc(PlatformDc* dc) { return reinterpret_cast<HDC>(dc); }

// ---- Setup dialog ----

intptr_t PlatformDialogBox(void* instance, const char* templateName, PlatformWindowProc dialogProc) {
  // Set before DialogBoxParamA because the dialog's first messages arrive before that call
  // returns.
  ActiveDialogProc = dialogProc;
  const INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(instance), templateName, nullptr,
                                         DialogTrampoline, 0);
  ActiveDialogProc = nullptr;
  return result;
}

// The result given here is what PlatformDialogBox returns.
void PlatformEndDialog(PlatformWindow* dialog, intptr_t result) { EndDialog(Hwnd(dialog), result); }

intptr_t PlatformSendItemMessage(PlatformWindow* dialog, int32_t itemId, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam) {
  return SendDlgItemMessageA(Hwnd(dialog), itemId, message, wParam, lParam);
}

// Outer rectangle in screen coordinates; if the call fails, r stays zeroed and so does the result.
void PlatformGetWindowRect(PlatformWindow* window, PlatformRect* rect) {
  RECT r{};
  GetWindowRect(Hwnd(window), &r);
  rect->left = r.left;
  rect->top = r.top;
  rect->right = r.right;
  rect->bottom = r.bottom;
}

void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height,
                        bool repaint) {
  MoveWindow(Hwnd(window), x, y, width, height, repaint ? TRUE : FALSE);
}

int32_t PlatformGetSystemMetrics(int32_t index) { return GetSystemMetrics(index); }

// ---- Window class, window and message queue ----

bool PlatformRegisterClass(void* instance, const char* className, uint32_t style,
                           PlatformWindowProc windowProc, const char* iconName) {
  // Stored before the class exists so the procedure is there for the first messages
  // CreateWindowExA sends. Every window of the class shares this one procedure.
  ClassWindowProc = windowProc;
  WNDCLASSA windowClass{};
  windowClass.style = style;
  windowClass.lpfnWndProc = WindowTrampoline;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = static_cast<HINSTANCE>(instance);
  windowClass.hIcon = LoadIconA(static_cast<HINSTANCE>(instance), iconName);
  // No class cursor and no background brush, so the system paints neither on the window's behalf.
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = className;
  return RegisterClassA(&windowClass) != 0;
}

PlatformWindow* PlatformCreateWindow(void* instance, const char* className, const char* title,
                                     uint32_t style, int32_t x, int32_t y, int32_t width,
                                     int32_t height) {
  // A null handle on failure becomes a null window.
  HWND window = CreateWindowExA(0, className, title, style, x, y, width, height, nullptr, nullptr,
                                static_cast<HINSTANCE>(instance), nullptr);
  return reinterpret_cast<PlatformWindow*>(window);
}

void PlatformShowWindow(PlatformWindow* window, int32_t showCommand) {
  ShowWindow(Hwnd(window), showCommand);
}

void PlatformUpdateWindow(PlatformWindow* window) { UpdateWindow(Hwnd(window)); }

intptr_t PlatformDefWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
  return DefWindowProcA(Hwnd(window), message, wParam, lParam);
}

// The last message removed, whole: translation and dispatch get its time and cursor point too.
static MSG LastMessage;

// A message matching the last one peeked is taken whole, with its time and cursor point; any other
// message, such as one the program made itself, goes on with time and point zero.
static MSG ToMsg(const PlatformMessage* message) {
  if (LastMessage.hwnd == Hwnd(message->window) && LastMessage.message == message->message &&
      LastMessage.wParam == message->wParam && LastMessage.lParam == message->lParam)
    return LastMessage;
  MSG msg{};
  msg.hwnd = Hwnd(message->window);
  msg.message = message->message;
  msg.wParam = message->wParam;
  msg.lParam = message->lParam;
  return msg;
}

bool PlatformPeekMessage(PlatformMessage* message) {
  // A null window and a 0..0 range take every message of the thread, WM_QUIT included; with an
  // empty queue it returns at once with false, never waiting.
  if (!PeekMessageA(&LastMessage, nullptr, 0, 0, PM_REMOVE)) return false;
  message->window = reinterpret_cast<PlatformWindow*>(LastMessage.hwnd);
  message->message = LastMessage.message;
  message->wParam = LastMessage.wParam;
  message->lParam = LastMessage.lParam;
  return true;
}

void PlatformTranslateMessage(const PlatformMessage* message) {
  const MSG msg = ToMsg(message);
  TranslateMessage(&msg);
}

intptr_t PlatformDispatchMessage(const PlatformMessage* message) {
  const MSG msg = ToMsg(message);
  return DispatchMessageA(&msg);
}

void PlatformPostQuitMessage(int32_t exitCode) { PostQuitMessage(exitCode); }

bool PlatformSetTimer(PlatformWindow* window, uintptr_t id, uint32_t delayMs) {
  // With no timer procedure the system posts WM_TIMER to the window; setting an id already in use
  // restarts that timer.
  return SetTimer(Hwnd(window), id, delayMs, nullptr) != 0;
}

void PlatformKillTimer(PlatformWindow* window, uintptr_t id) { KillTimer(Hwnd(window), id); }

int32_t PlatformMessageBox(PlatformWindow* owner, const char* text, const char* caption, uint32_t type) {
  return MessageBoxA(Hwnd(owner), text, caption, type);
}

// Returns the system's display counter; the cursor shows while it is 0 or above, so calls must
// pair.
int32_t PlatformShowCursor(bool show) { return ShowCursor(show ? TRUE : FALSE); }

void PlatformSetScreenSaverActive(bool active) {
  // With no profile flag the change lasts only for the session and is not written to the user's
  // settings.
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, active ? TRUE : FALSE, nullptr, 0);
}

int32_t PlatformChangeDisplaySettings(const PlatformDisplayMode* mode, uint32_t flags) {
  // A null mode puts back the mode stored in the registry.
  if (!mode) return ChangeDisplaySettingsA(nullptr, flags);
  DEVMODEA record;
  // Zeroed first because only size, fields, depth, width and height are copied; dmFields tells the
  // system which of them count.
  ZeroMemory(&record, sizeof record);
  record.dmSize = mode->size;
  record.dmFields = mode->fields;
  record.dmBitsPerPel = mode->bitsPerPel;
  record.dmPelsWidth = mode->pelsWidth;
  record.dmPelsHeight = mode->pelsHeight;
  return ChangeDisplaySettingsA(&record, flags);
}

// ---- Device context, pixel format and OpenGL context ----

PlatformDc* PlatformGetDc(PlatformWindow* window) {
  // The device context must go back through PlatformReleaseDc.
  return reinterpret_cast<PlatformDc*>(GetDC(Hwnd(window)));
}

void PlatformReleaseDc(PlatformWindow* window, PlatformDc* dc) { ReleaseDC(Hwnd(window), Hdc(dc)); }

// ChoosePixelFormat may answer a request for 32 colour bits without alpha with a format that
// has 8 alpha bits (Wine does: it counts 32 bits only where alpha is stored). Destination alpha
// then reads as whatever was cleared, 0, and the show's GL_DST_ALPHA blends turn black. So when
// no alpha was asked for, an alpha format is exchanged for its twin without alpha: the same
// flags, colour channels and depth and stencil buffers.
static int32_t PixelFormatWithoutAlpha(HDC dc, int32_t chosen) {
  // DescribePixelFormat returns the highest format index, which bounds the search below.
  PIXELFORMATDESCRIPTOR have;
  int32_t count = DescribePixelFormat(dc, chosen, sizeof have, &have);
  // A failed description, or a chosen format with no alpha, keeps the choice as it is.
  if (count == 0 || have.cAlphaBits == 0) return chosen;
  int32_t best = chosen;
  // If no twin without alpha matches, best stays the chosen format.
  int32_t bestCost = 0x7fffffff;
  for (int32_t format = 1; format <= count; ++format) {
    PIXELFORMATDESCRIPTOR other;
    if (DescribePixelFormat(dc, format, sizeof other, &other) == 0) continue;
    if (other.cAlphaBits != 0 || other.dwFlags != have.dwFlags || other.iPixelType != have.iPixelType ||
        other.cRedBits != have.cRedBits || other.cGreenBits != have.cGreenBits ||
        other.cBlueBits != have.cBlueBits || other.cDepthBits != have.cDepthBits) {
      continue;
    }
    // Among equals, the one that carries the fewest buffers nobody asked for.
    int32_t cost = (other.cStencilBits != have.cStencilBits) * 4 + (other.cAccumBits != have.cAccumBits) * 2 +
                   (other.cAuxBuffers != have.cAuxBuffers);
    // Stencil costs 4, accumulation 2, aux buffers 1: a twin differing only in accumulation and
    // aux buffers (3) beats one differing in stencil (4). Strictly less keeps the lowest-numbered
    // format among equal costs.
    if (cost < bestCost) {
      best = format;
      bestCost = cost;
    }
  }
  return best;
}

int32_t PlatformChoosePixelFormat(PlatformDc* dc, const PlatformPixelFormatRequest* request) {
  PIXELFORMATDESCRIPTOR descriptor;
  CopyMemory(&descriptor, request, sizeof descriptor);
  int32_t format = ChoosePixelFormat(Hdc(dc), &descriptor);
  // Format 0 is failure and passes through untouched; the exchange is made only when the request
  // asked for no alpha bits.
  if (format > 0 && descriptor.cAlphaBits == 0) format = PixelFormatWithoutAlpha(Hdc(dc), format);
  return format;
}

bool PlatformSetPixelFormat(PlatformDc* dc, int32_t format, const PlatformPixelFormatRequest* request) {
  PIXELFORMATDESCRIPTOR descriptor;
  CopyMemory(&descriptor, request, sizeof descriptor);
  return SetPixelFormat(Hdc(dc), format, &descriptor) != FALSE;
}

PlatformGlContext* PlatformGlCreateContext(PlatformDc* dc) {
  // Returns null on failure, which the program sees as a null context.
  return reinterpret_cast<PlatformGlContext*>(wglCreateContext(Hdc(dc)));
}

bool PlatformGlMakeCurrent(PlatformDc* dc, PlatformGlContext* context) {
  // A null context makes no context current on this thread.
  return wglMakeCurrent(Hdc(dc), reinterpret_cast<HGLRC>(context)) != FALSE;
}

bool PlatformGlDeleteContext(PlatformGlContext* context) {
  return wglDeleteContext(reinterpret_cast<HGLRC>(context)) != FALSE;
}

void PlatformSwapBuffers(PlatformDc* dc) { SwapBuffers(Hdc(dc)); }

// ---- Clock, heap, threads ----

uint32_t PlatformGetTickCount() { return GetTickCount(); }

void* PlatformGlobalAlloc(uint32_t flags, size_t bytes) {
  return reinterpret_cast<void*>(GlobalAlloc(flags, bytes));
}

void PlatformGlobalFree(void* block) { GlobalFree(reinterpret_cast<HGLOBAL>(block)); }

void PlatformExitProcess(uint32_t exitCode) { ExitProcess(exitCode); }

// A started thread's procedure and argument, handed to the stdcall start routine.
struct ThreadStart {
  PlatformThreadProc proc;
  void* argument;
};

static DWORD WINAPI ThreadTrampoline(LPVOID parameter) {
  // Copied out before the block is freed, since the new thread owns the block and frees it before
  // running the procedure.
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  HeapFree(GetProcessHeap(), 0, parameter);
  return start.proc(start.argument);
}

PlatformThread* PlatformCreateThread(PlatformThreadProc proc, void* argument) {
  // On success the new thread frees this block; on failure it is freed below, so it is freed
  // exactly once either way.
  auto* start = static_cast<ThreadStart*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
  if (!start) return nullptr;
  start->proc = proc;
  start->argument = argument;
  DWORD threadId = 0;
  // The procedure's return value becomes the thread's exit code.
  HANDLE thread = CreateThread(nullptr, 0, ThreadTrampoline, start, 0, &threadId);
  if (!thread) {
    HeapFree(GetProcessHeap(), 0, start);
    return nullptr;
  }
  return reinterpret_cast<PlatformThread*>(thread);
}

void PlatformSetThreadTimeCritical(PlatformThread* thread) {
  SetThreadPriority(reinterpret_cast<HANDLE>(thread), THREAD_PRIORITY_TIME_CRITICAL);
}

// Closing the handle does not stop the thread; it goes on to its end.
void PlatformCloseThread(PlatformThread* thread) { CloseHandle(reinterpret_cast<HANDLE>(thread)); }

void PlatformSleep(uint32_t ms) { Sleep(ms); }

// ---- Audio device: waveOut with one buffer looped for ever ----

static HWAVEOUT OutputDevice;
static WAVEHDR OutputHeader;

// 16-bit stereo PCM is 4 bytes a frame, so at 44100 Hz the device takes 176400 bytes a second.
// With CALLBACK_NULL no notifications come; the player reads the position instead.
bool PlatformAudioOpen(uint32_t rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = rate;
  format.nAvgBytesPerSec = rate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
    return false;
  OutputDevice = device;
  return true;
}

void PlatformAudioClose() {
  if (!OutputDevice) return;
  waveOutClose(OutputDevice);
  OutputDevice = nullptr;
}

void PlatformAudioReset() {
  if (OutputDevice) waveOutReset(OutputDevice);
}

void PlatformAudioPrepare(void* data, uint32_t bytes) {
  // Begin-loop and end-loop on one header with the largest loop count make the device play this
  // single buffer over and over; the data must stay valid until it is unprepared.
  OutputHeader.lpData = static_cast<LPSTR>(data);
  OutputHeader.dwBufferLength = bytes;
  OutputHeader.dwBytesRecorded = 0;
  OutputHeader.dwUser = 0;
  OutputHeader.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  OutputHeader.dwLoops = 0xFFFFFFFFu;
  if (OutputDevice) waveOutPrepareHeader(OutputDevice, &OutputHeader, sizeof OutputHeader);
}

void PlatformAudioUnprepare() {
  // No data means no header was ever prepared.
  if (!OutputHeader.lpData) return;
  if (OutputDevice) waveOutUnprepareHeader(OutputDevice, &OutputHeader, sizeof OutputHeader);
  // Cleared even without a device, so the header never claims a preparation it no longer has.
  OutputHeader.dwFlags &= ~static_cast<DWORD>(WHDR_PREPARED);
}

bool PlatformAudioWrite() {
  // Queues the looped header; false when no device is open or the write fails.
  return OutputDevice && waveOutWrite(OutputDevice, &OutputHeader, sizeof OutputHeader) == MMSYSERR_NOERROR;
}

// Bytes played since the device was opened or reset, 4 to a frame; 0 while no device is open.
uint32_t PlatformAudioGetPosition() {
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (!OutputDevice) return 0;
  waveOutGetPosition(OutputDevice, &time, sizeof time);
  return time.u.cb;
}
