// Records and helpers the browser backend's parts share: windows, the clock, the page's hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PlatformWindow {
  PlatformWindowProc proc;
  uint32_t style;
  bool dialog;
  bool destroyed;
  PlatformRect rect;  // outer, page coordinates
  int32_t clientWidth, clientHeight;
  // The setup form: resolution rows, their selection and the two check boxes.
  std::vector<std::string> rows;
  int32_t selected;
  int32_t windowedCheck, musicCheck;
  bool ended;
  intptr_t result;
};

// The clock counts units of 1/441000 s, so milliseconds and 44100 Hz frames are both whole.
constexpr uint64_t WebUnitsPerSecond = 441000;
constexpr uint64_t WebUnitsPerMs = 441;

// Real time since the page started, in units; or, with a virtual clock, a clock that moves only
// at buffer swaps, to the time the swap hook returns.
uint64_t WebNow();
struct WebSwap {
  uint64_t index;  // swaps so far, from 0
  uint64_t now;    // the clock, units
  int32_t width, height;
  bool hasContext;
};
typedef uint64_t (*WebSwapHook)(const WebSwap* swap);
// Called at every buffer swap, the frame finished and its context current. On the virtual clock
// it returns the time of the next frame; on real time its result is not used.
void WebSetSwapHook(WebSwapHook hook, bool virtualClock);
bool WebVirtualClock();
WebSwapHook WebCurrentSwapHook();
void WebAdvanceTo(uint64_t units);

// Runs a pass of the thread if it is due; the main thread calls it between frames.
void WebRunThreads();

// Queues a key press for the show window, as the page's key handler does.
void WebPostKey(uint32_t key);

// Pushes what the mixing thread wrote into the ring on toward the page's audio.
void WebAudioPump();
