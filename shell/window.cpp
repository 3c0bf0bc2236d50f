// The show window: its procedure, the OpenGL context and display mode, the teardown, and the
// fixed OpenGL state and camera of the whole show.
#include "shell/window.h"

#include "assets/assets.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "player/module_stream.h"
#include "player/output.h"
#include "player/song.h"
#include "shell/clear.h"
#include "shell/mem_stream.h"
#include "shell/program_state.h"
#include "shell/timeline.h"

PlatformDc* MainDC;
PlatformGlContext* GlContext;

namespace {

const PlatformPixelFormatRequest PixelFormat = {
    40, 1, PfdDrawToWindow | PfdSupportOpenGl | PfdDoubleBuffer, PfdTypeRgba, 32,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0};

const float LightAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const float LightDiffuse[4] = {0.9f, 0.9f, 0.9f, 1.0f};
const float LightSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float LightPosition[4] = {-200.0f, 3000.0f, 500.0f, 1.0f};

// Set once the teardown has run, so that a quit posted during creation can still give the
// user back the desktop mode and the screen saver.
bool TornDown;
int32_t QuitCode;     // what the teardown's quit message carries: 1 after a failure
bool FailureShown;

void FailureBox(const char* text) {
  FailureShown = true;
  PlatformMessageBox(nullptr, text, "quorvask", MbIconError | MbOk);
}

// Escape, closing the window and the end of the show all leave the same way, once: a second
// Escape in the same burst, or the close box behind it, is still queued ahead of the quit
// message and must not release the released context again.
void Teardown(PlatformWindow* window) {
  if (TornDown) return;
  PlatformChangeDisplaySettings(nullptr, 0);
  GlContextDestroy(window);
}

}  // namespace

bool GlContextCreate(PlatformWindow* window) {
  MainDC = PlatformGetDc(window);
  const char* failed = nullptr;
  int32_t format = MainDC ? PlatformChoosePixelFormat(MainDC, &PixelFormat) : 0;
  if (!MainDC) {
    failed = "Cannot get the window's device context.";
  } else if (format == 0 || !PlatformSetPixelFormat(MainDC, format, &PixelFormat)) {
    failed = "No pixel format for OpenGL (32-bit colour, depth buffer, double buffered).";
  } else if (!(GlContext = PlatformGlCreateContext(MainDC))) {
    failed = "Cannot create the OpenGL context.";
  } else if (!PlatformGlMakeCurrent(MainDC, GlContext)) {
    failed = "Cannot make the OpenGL context current.";
    PlatformGlDeleteContext(GlContext);
    GlContext = nullptr;
  }
  if (failed) {
    if (MainDC) PlatformReleaseDc(window, MainDC);
    MainDC = nullptr;
    FailureBox(failed);
    return false;
  }

  if (WindowedMode == 0) {
    PlatformDisplayMode mode = {156, DmBitsPerPel | DmPelsWidth | DmPelsHeight, 32,
                                static_cast<uint32_t>(ScreenWidth), static_cast<uint32_t>(ScreenHeight)};
    if (PlatformChangeDisplaySettings(&mode, CdsFullScreen) != DispChangeSuccessful) {
      PlatformMessageBox(nullptr, "Fullscreen failed !!", "quorvask", MbIconError | MbOk);
      PlatformPostQuitMessage(1);
    }
    PlatformShowCursor(false);
  }

  PlatformSetScreenSaverActive(false);

  if (MusicEnabled) {
    PlayerSetStreamCallbacks(MemStreamOpen, MemStreamClose, MemStreamRead, MemStreamSeek, MemStreamTell);
    if (!PlayerOpenOutput(44100, 16)) {
      FailureBox("No sound device: the music cannot play. Turn the music off to watch without sound.");
      PlatformPostQuitMessage(1);
    } else if (!(CurrentSong = SongLoad(EmbeddedModule, nullptr))) {
      FailureBox("Not enough memory to load the music.");
      PlatformPostQuitMessage(1);
    }
  }
  return true;
}

void GlContextDestroy(PlatformWindow* window) {
  PlatformGlMakeCurrent(MainDC, nullptr);
  PlatformGlDeleteContext(GlContext);
  PlatformReleaseDc(window, MainDC);
  PlatformSetScreenSaverActive(true);
  TornDown = true;
  PlatformPostQuitMessage(QuitCode);
}

void DesktopRestore() {
  if (TornDown) return;
  PlatformChangeDisplaySettings(nullptr, 0);
  PlatformSetScreenSaverActive(true);
}

intptr_t MainWindowProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WmCreate:
      return GlContextCreate(window) ? 0 : -1;  // -1: the window is not created
    case WmKeyDown:
      if (wParam == VkEscape) Teardown(window);
      return 0;
    case WmDestroy:
      Teardown(window);
      return 0;
    case WmTimer:
      if (!OnTimelineTimer(window, wParam))
        ProgramFail(window, "Cannot set a timer: the show cannot keep its schedule.");
      return 0;
    default:
      return PlatformDefWindowProc(window, message, wParam, lParam);
  }
}

void ShowEnd(int32_t) { Teardown(MainWindow); }

void ProgramFail(PlatformWindow* window, const char* text) {
  FailureBox(text);
  QuitCode = 1;
  if (window) Teardown(window);
  else PlatformPostQuitMessage(1);
}

bool ProgramFailed() { return FailureShown; }

void GlStateInit() {
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_POINT_SMOOTH);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glLightfv(GL_LIGHT0, GL_AMBIENT, LightAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, LightDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, LightSpecular);
  glLightfv(GL_LIGHT0, GL_POSITION, LightPosition);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, LightAmbient);
  glEnable(GL_LIGHT0);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, LightSpecular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12.0f);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glShadeModel(GL_SMOOTH);
  SetClearBlack(0);
  glDepthFunc(GL_LESS);
  glDepthRange(0.0, 1.0);
  glClearDepth(1.0);
}

void ProjectionSetup() {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-0.8, 0.8, -0.6, 0.6, 1.0, 50000.0);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0.0f, 0.0f, -1.0001f);
}
