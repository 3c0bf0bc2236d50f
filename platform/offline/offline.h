// Control of the headless, deterministic backend: the virtual clock and the frame hook, scripted
// dialog choices and input, fault injection, and the record of what the program asked the
// system for. Used by the capture tool and by tests that run the program flow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct WholeFileSet;  // platform/offline/whole_file.h

// The clock counts units of 1/441000 s: whole milliseconds and whole 44100 Hz frames alike,
// so tick counts and the audio position are exact fractions of one counter and never drift.
constexpr uint64_t OfflineUnitsPerSecond = 441000;
constexpr uint64_t OfflineUnitsPerMs = 441;

// Back to a fresh machine: no class, window, dialog script, event, fault, timer or record; the
// clock at 0; the audio device closed. Threads that are still running are left alone.
void OfflineReset();

// For programs that render many frames: the heap keeps what it frees for reuse instead of
// handing it back to the kernel. The GL driver frees and allocates megabytes every frame, and
// every page taken anew costs a page fault, which dominates its cost on some machines. Call it
// before the program starts.
void OfflineKeepFreedMemory();

// ---- Clock and frames ----
uint64_t OfflineNow();
// Moves the clock forward (never back) as the passing of time would, on the main thread: audio
// plays up to the new time, then every thread sleeping in PlatformSleep that is due runs until
// it sleeps again or ends, before this returns.
void OfflineAdvanceTo(uint64_t units);

struct OfflineSwap {
  uint64_t index;    // swaps so far, from 0
  uint64_t now;      // the clock, units
  int32_t width;     // the client size of the window whose buffers were swapped
  int32_t height;
  bool hasContext;   // a context of that window is current: the frame can be read back
};
// Called at every PlatformSwapBuffers once the frame is finished, its context still current.
// Returns the clock time of the next frame in units; the clock moves there before the swap
// returns. Without a hook, frames are 1/60 s apart.
typedef uint64_t (*OfflineSwapHook)(void* user, const OfflineSwap* swap);
void OfflineSetSwapHook(OfflineSwapHook hook, void* user);
// Called while a context is still current, just before the program makes none current or
// deletes it: a runner that holds frames still being rasterized reads them there.
typedef void (*OfflineReleaseHook)(void* user);
void OfflineSetReleaseHook(OfflineReleaseHook hook, void* user);
// The target of the current context; null when none is current.
struct EglTarget* OfflineCurrentTarget();

// Moments of the start that a start-up measurement times; the hook runs on the main thread.
enum OfflineMoment : uint32_t {
  OfflineMomentContextBegin,   // PlatformGlCreateContext is entered
  OfflineMomentContextReady,   // ... and returns with the context
  OfflineMomentAudioOpened,    // the audio device is open
  OfflineMomentWindowCreated,  // PlatformCreateWindow returns: its creation message has been handled
  OfflineMomentAudioStarted,   // the first PlatformAudioWrite: the ring is pre-filled
};
typedef void (*OfflineMomentHook)(void* user, OfflineMoment moment);
void OfflineSetMomentHook(OfflineMomentHook hook, void* user);

// Called by PlatformExitProcess, on the thread that ends the program, before the process ends:
// a runner's last chance to remove what it had half written or to report what happened.
typedef void (*OfflineExitHook)(void* user, uint32_t exitCode);
void OfflineSetExitHook(OfflineExitHook hook, void* user);
// The client area of the show windows created from now on, whatever size the program asks for
// (0, 0: as asked). Lets a capture render at a size the setup dialog does not offer.
void OfflineSetClientSize(int32_t width, int32_t height);

// ---- The setup dialog ----
enum OfflineDialogAction : uint32_t {
  OfflineDialogSelectRow,       // select a row of the resolution list (value: the row)
  OfflineDialogToggleWindowed,  // click the "windowed" check box
  OfflineDialogToggleMusic,     // click the "music" check box
  OfflineDialogConfirm,         // the default button (Enter)
  OfflineDialogCancel,          // Escape or the close box
};
struct OfflineDialogStep {
  OfflineDialogAction action;
  int32_t value;
};
// What the user does in the next dialog, in order. Without a confirm or cancel the dialog is
// confirmed at the end, as if Enter were pressed.
void OfflineScriptDialog(const OfflineDialogStep* steps, int count);

// ---- Input ----
enum OfflineEventKind : uint32_t {
  OfflineEventKeyDown,  // WmKeyDown with the key, to the show window
  OfflineEventClose,    // the close box: WmClose, then WmDestroy through default handling
};
// Delivers the event through the queue once swap number atSwap has happened or the tick count
// has reached atTick, whichever comes first; -1 disables a trigger.
void OfflineScriptEvent(OfflineEventKind kind, uint32_t key, int64_t atSwap, int64_t atTick);
void OfflinePostEvent(OfflineEventKind kind, uint32_t key);  // now

// ---- Faults ----
void OfflineFailDisplayMode(bool refuse);      // every full-screen mode change is refused
void OfflineFailAudioOpen(bool fail);          // the audio device cannot be opened
void OfflineFailAllocAfter(int64_t successes); // allocations fail after that many; -1: never
void OfflineFailCreateWindow(bool fail);       // window creation fails

// ---- What happened ----
struct OfflineMessageBoxShown {
  std::string text, caption;
  uint32_t type;
};
struct OfflineDisplayChange {
  bool restore;  // a null mode: back to the desktop's stored mode
  uint32_t flags, fields, bitsPerPel, width, height;
  int32_t result;
};
struct OfflineTimerCall {
  bool set;  // SetTimer (else KillTimer)
  uintptr_t id;
  uint32_t delayMs;
  uint32_t tick;
};
struct OfflineDialogRecord {
  bool shown;
  intptr_t result;
  PlatformRect rect;  // after the dialog procedure moved it
  std::vector<std::string> rows;
  int32_t selected;
  int32_t windowedCheck, musicCheck;
};
struct OfflineWindowRecord {
  bool created, visible, destroyed;
  uint32_t style;
  PlatformRect rect;  // outer, screen coordinates
  int32_t clientWidth, clientHeight;
};
struct OfflineRecord {
  OfflineDialogRecord dialog;
  OfflineWindowRecord window;  // the last window created
  std::vector<OfflineMessageBoxShown> messageBoxes;
  std::vector<OfflineDisplayChange> displayChanges;
  std::vector<OfflineTimerCall> timerCalls;
  bool screenSaverActive;  // true on a fresh machine
  int32_t cursorCount;     // 0 on a fresh machine; negative: hidden
  uint64_t swaps;
  int64_t allocations, frees;
  bool glContextCurrent;   // a context of the backend is current
  int32_t glContextsDeleted;
  int32_t threadsStarted, threadsTimeCritical;
  bool audioOpen, audioPlaying;
  uint32_t audioRate;
  int32_t audioOpens, audioResets;
};
const OfflineRecord& OfflineRecorded();

// ---- Sound ----
// Frames (4 bytes each) that the device has played since its first PlatformAudioWrite,
// silence while it was stopped.
uint64_t OfflineAudioFramesPlayed();
// The clock time of that first write (frame 0 of the recording); false when it never came.
bool OfflineAudioOrigin(uint64_t* units);
// Frames a second of the recording and its WAV files: the device's rate, 44100 when it was never opened.
uint32_t OfflineAudioRate();
// Writes frames [first, first + count) of what was played as a 16-bit stereo WAV file at the
// device's rate (44100 Hz when it was never opened); frames not played yet are silence. False,
// with errno, when it cannot be written whole. With a set the file is one output of that run,
// renamed with the others; without one it is renamed at once, and a failure leaves no new file.
bool OfflineAudioWriteWav(const char* path, uint64_t first, uint64_t count, WholeFileSet* set = nullptr);
// The played frames themselves (count * 4 bytes from frame first, silence beyond the end).
void OfflineAudioCopy(uint64_t first, uint64_t count, uint8_t* out);
