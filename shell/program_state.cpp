// The program-wide state, apart from the spine so that the window and the timeline can read it.
#include "shell/program_state.h"

int32_t ResolutionIndex = ResolutionDefaultRow;
int32_t WindowedMode = 0;
int32_t MusicEnabled = 1;

int32_t ScreenWidth, ScreenHeight;
int32_t FrameExtraWidth, FrameExtraHeight;
PlatformWindow* MainWindow;

int32_t LoadingActive = 1;
int32_t PrecalcStepIndex = 0;
uint32_t ShowStartTick;

Song* CurrentSong;
