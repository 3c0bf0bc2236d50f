// The program-wide state: the setup choices, the screen and window, the loading phase, the song.
#pragma once
#include <cstdint>

#include "platform/choices.h"

struct PlatformWindow;
struct Song;

// Setup choices, changed only by the setup dialog.
extern int32_t ResolutionIndex;  // row of ResolutionTable, initially ResolutionDefaultRow
extern int32_t WindowedMode;     // 0: full screen
extern int32_t MusicEnabled;     // 1: music on

extern int32_t ScreenWidth, ScreenHeight;
extern int32_t FrameExtraWidth, FrameExtraHeight;
extern PlatformWindow* MainWindow;

extern int32_t LoadingActive;     // 1 until the last precalculation step has run
extern int32_t PrecalcStepIndex;  // the next step
extern uint32_t ShowStartTick;

extern Song* CurrentSong;
