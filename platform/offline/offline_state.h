// The headless backend's machine state, shared by its units: clock, windows and queue, dialog,
// GL contexts and audio device.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "platform/offline/egl_target.h"
#include "platform/message_queue.h"
#include "platform/offline/offline.h"
#include "platform/platform.h"

struct PlatformDc {
  PlatformWindow* window;
  int32_t pixelFormat;
};

struct PlatformWindow {
  PlatformDc dc;  // the class has its own device context: one per window, for its whole life
  bool dialog;
  bool destroyed;
  PlatformWindowProc proc;
  uint32_t style;
  PlatformRect rect;
  int32_t clientWidth, clientHeight;
  // Dialog controls: the resolution list, the two check boxes, and the result once ended.
  std::vector<std::string> rows;
  int32_t selected;
  int32_t windowedCheck, musicCheck;
  bool ended;
  intptr_t result;
};

struct PlatformGlContext {
  EglTarget target;
  PlatformDc* dc;
};

struct OfflineScripted {
  OfflineEventKind kind;
  uint32_t key;
  int64_t atSwap, atTick;
};

struct OfflineMachine {
  // Clock (units of 1/441000 s), guarded by clockLock when threads run.
  uint64_t now;
  OfflineSwapHook swapHook;
  void* swapUser;
  OfflineMomentHook momentHook;
  void* momentUser;
  OfflineExitHook exitHook;
  void* exitUser;
  OfflineReleaseHook releaseHook;
  void* releaseUser;

  // Windows and queue (main thread only).
  PlatformWindowProc classProc;
  bool classRegistered;
  PlatformWindow* mainWindow;
  MessageQueue queue;  // timers on the clock's millisecond count
  std::vector<OfflineScripted> scripted;
  std::vector<OfflineDialogStep> dialogScript;
  int32_t clientWidth, clientHeight;  // OfflineSetClientSize; 0: as the program asks

  // Faults.
  bool refuseDisplayMode, failAudioOpen, failCreateWindow;
  int64_t allocBudget;  // -1: unlimited

  // GL.
  PlatformGlContext* current;

  // Audio device.
  uint8_t* audioData;
  uint32_t audioBytes;
  uint64_t audioStart;   // clock when the buffer started looping
  bool audioStarted;     // a write has happened since the last reset
  bool audioEverStarted;
  uint64_t audioOrigin;  // clock of the first write ever: frame 0 of the recording
  std::vector<uint8_t> played;

  OfflineRecord record;
};

extern OfflineMachine Machine;
extern pthread_mutex_t ClockLock;

// Units of the clock that the device position and the recording derive from.
uint64_t OfflineFramesAt(uint64_t units, uint32_t rate);
// Appends what the device plays between two clock times to the recording (clock lock held).
void OfflineAudioPlay(uint64_t from, uint64_t to);
uint64_t OfflineNowMs();
void OfflineMark(OfflineMoment moment);  // calls the moment hook, if any
void OfflineQueueReset();
void OfflineClockReset();
void OfflineAudioResetMachine();
void OfflineFlushOutputs();
