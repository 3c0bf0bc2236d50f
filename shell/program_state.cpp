// The program-wide state, apart from the spine so that the window and the timeline can read it.
#include "shell/program_state.h"

int32_t ResolutionIndex = 2;
int32_t WindowedMode = 0;
int32_t MusicEnabled = 1;

const char ResolutionLabels[ResolutionCount][9] = {"640x480", "800x600", "1024x768"};
const int32_t ResolutionTable[ResolutionCount][2] = {{640, 480}, {800, 600}, {1024, 768}};

int32_t ScreenWidth, ScreenHeight;
int32_t FrameExtraWidth, FrameExtraHeight;
PlatformWindow* MainWindow;

int32_t LoadingActive = 1;
int32_t PrecalcStepIndex = 0;
uint32_t ShowStartTick;

Song* CurrentSong;
