// The program's spine: setup dialog, window creation, precalculation phase and the show loop.
#include "shell/program.h"

#include "platform/gl.h"
#include "platform/platform.h"
#include "player/output.h"
#include "shell/clear.h"
#include "shell/timeline.h"
#include "shell/window.h"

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

namespace {

void* ProgramInstance;

// One turn of both loops: handle one waiting message, or report that the queue is empty.
// When a quit message is removed, its code goes to *exitCode.
enum class Pump { Empty, Handled, Quit };

Pump PumpMessage(int32_t* exitCode) {
  PlatformMessage message;
  if (!PlatformPeekMessage(&message)) return Pump::Empty;
  if (message.message == WmQuit) {
    *exitCode = static_cast<int32_t>(message.wParam);
    return Pump::Quit;
  }
  PlatformTranslateMessage(&message);
  PlatformDispatchMessage(&message);
  return Pump::Handled;
}

// A quit posted while the window was created skips the teardown; give the user the desktop back.
int32_t ProgramExit(int32_t exitCode) {
  DesktopRestore();
  return exitCode;
}

}  // namespace

void PrecalcStepRun() {
  PrecalcList[PrecalcStepIndex].run();
  SetClearBlack(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  PrecalcStepIndex += 1;
  if (PrecalcStepIndex == PrecalcStepCount) LoadingActive = 0;
  glFinish();
}

int32_t ProgramMain(void* instance, void* previousInstance, const char* commandLine, int32_t showCommand) {
  ProgramInstance = instance;
  if (PlatformDialogBox(ProgramInstance, "Display", SetupDialogProc) == 0) return 0;

  if (WindowedMode) {
    FrameExtraWidth = 2 * PlatformGetSystemMetrics(SmCxDlgFrame);
    FrameExtraHeight = 2 * PlatformGetSystemMetrics(SmCyDlgFrame) + PlatformGetSystemMetrics(SmCyCaption);
  }
  ScreenWidth = ResolutionTable[ResolutionIndex][0];
  ScreenHeight = ResolutionTable[ResolutionIndex][1];

  PlatformRegisterClass(ProgramInstance, "quorvask", ClassStyleVRedraw | ClassStyleHRedraw | ClassStyleOwnDc,
                        MainWindowProc, "MainIcon");
  uint32_t style = WindowedMode ? WindowStyleWindowed : WindowStyleFullScreen;
  int32_t position = WindowedMode ? static_cast<int32_t>(UseDefaultPosition) : 0;
  MainWindow = PlatformCreateWindow(ProgramInstance, "quorvask", "quorvask", style, position, position,
                                    ScreenWidth + FrameExtraWidth, ScreenHeight + FrameExtraHeight);
  if (!MainWindow) return 1;

  PlatformShowWindow(MainWindow, showCommand);
  PlatformUpdateWindow(MainWindow);
  glViewport(0, 0, ScreenWidth, ScreenHeight);
  GlStateInit();

  int32_t exitCode = 0;
  while (LoadingActive) {
    switch (PumpMessage(&exitCode)) {
      case Pump::Quit:
        return ProgramExit(exitCode);
      case Pump::Handled:
        break;
      case Pump::Empty:
        PrecalcStepRun();
        PlatformSwapBuffers(MainDC);
        break;
    }
  }

  ProjectionSetup();
  if (MusicEnabled) SongPlay(CurrentSong);
  ArmTimeline(MainWindow);
  ShowStartTick = PlatformGetTickCount();

  for (;;) {
    switch (PumpMessage(&exitCode)) {
      case Pump::Quit:
        return ProgramExit(exitCode);
      case Pump::Handled:
        break;
      case Pump::Empty:
        DrawFrame();
        PlatformSwapBuffers(MainDC);
        break;
    }
  }
}
