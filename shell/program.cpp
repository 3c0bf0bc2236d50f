// The program's spine: setup dialog, window creation, precalculation phase and the show loop.
#include "shell/program.h"

#include "platform/gl.h"
#include "platform/platform.h"
#include "player/output.h"
#include "shell/alloc.h"
#include "shell/clear.h"
#include "shell/timeline.h"
#include "shell/window.h"

namespace {

void* ProgramInstance;

// Both loops: serve one waiting message, or render one frame and swap when the queue is empty;
// never wait. Runs while *running is non-zero (for ever when null). Returns true when a quit
// message was removed; its code is then in *exitCode.
bool RunFrames(void (*frame)(), const int32_t* running, int32_t* exitCode) {
  while (!running || *running) {
    PlatformMessage message;
    if (!PlatformPeekMessage(&message)) {
      frame();
      PlatformSwapBuffers(MainDC);
      continue;
    }
    if (message.message == WmQuit) {
      *exitCode = static_cast<int32_t>(message.wParam);
      return true;
    }
    PlatformTranslateMessage(&message);
    PlatformDispatchMessage(&message);
  }
  return false;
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
  AllocFailureRestore = DesktopRestore;
  const intptr_t choice = PlatformDialogBox(ProgramInstance, "Display", SetupDialogProc);
  if (choice == 0) return 0;
  if (choice < 0) {
    ProgramFail(nullptr, "Cannot show the setup dialog.");
    return 1;
  }

  if (WindowedMode) {
    FrameExtraWidth = 2 * PlatformGetSystemMetrics(SmCxDlgFrame);
    FrameExtraHeight = 2 * PlatformGetSystemMetrics(SmCyDlgFrame) + PlatformGetSystemMetrics(SmCyCaption);
  }
  ScreenWidth = ResolutionTable[ResolutionIndex][0];
  ScreenHeight = ResolutionTable[ResolutionIndex][1];

  if (!PlatformRegisterClass(ProgramInstance, "quorvask", ClassStyleVRedraw | ClassStyleHRedraw | ClassStyleOwnDc,
                             MainWindowProc, "MainIcon")) {
    ProgramFail(nullptr, "Cannot register the show's window class.");
    return 1;
  }
  uint32_t style = WindowedMode ? WindowStyleWindowed : WindowStyleFullScreen;
  int32_t position = WindowedMode ? static_cast<int32_t>(UseDefaultPosition) : 0;
  MainWindow = PlatformCreateWindow(ProgramInstance, "quorvask", "quorvask", style, position, position,
                                    ScreenWidth + FrameExtraWidth, ScreenHeight + FrameExtraHeight);
  if (!MainWindow) {
    // The window procedure has said why when the OpenGL context was the cause.
    if (!ProgramFailed()) ProgramFail(nullptr, "Cannot create the show's window.");
    return ProgramExit(1);
  }

  PlatformShowWindow(MainWindow, showCommand);
  PlatformUpdateWindow(MainWindow);
  glViewport(0, 0, ScreenWidth, ScreenHeight);
  GlStateInit();

  int32_t exitCode = 0;
  if (RunFrames(PrecalcStepRun, &LoadingActive, &exitCode)) return ProgramExit(exitCode);

  ProjectionSetup();
  // Music that cannot start (no memory for its buffers, no mixing thread, a device that refuses
  // the buffer) ends the show rather than leaving it silent.
  if (MusicEnabled && !SongPlay(CurrentSong))
    ProgramFail(MainWindow, "Cannot start the music.");
  else if (!ArmTimeline(MainWindow))
    ProgramFail(MainWindow, "Cannot set a timer: the show cannot keep its schedule.");
  ShowStartTick = PlatformGetTickCount();

  RunFrames(DrawFrame, nullptr, &exitCode);
  return ProgramExit(exitCode);
}

bool ProgramSoundLateLine(char* text, size_t size) { return SoundLateSummary(text, size); }
