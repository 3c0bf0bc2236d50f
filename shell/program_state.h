// The program-wide state: the setup choices, the screen and window, the loading phase, the song.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct Song;

// Setup choices, changed only by the setup dialog.
extern int32_t ResolutionIndex;  // row of ResolutionTable, initially 2
extern int32_t WindowedMode;     // 0: full screen
extern int32_t MusicEnabled;     // 1: music on

constexpr int ResolutionCount = 3;
extern const char ResolutionLabels[ResolutionCount][9];
extern const int32_t ResolutionTable[ResolutionCount][2];  // width, height

extern int32_t ScreenWidth, ScreenHeight;
extern int32_t FrameExtraWidth, FrameExtraHeight;
extern PlatformWindow* MainWindow;

extern int32_t LoadingActive;     // 1 until the last precalculation step has run
extern int32_t PrecalcStepIndex;  // the next step
extern uint32_t ShowStartTick;

extern Song* CurrentSong;
