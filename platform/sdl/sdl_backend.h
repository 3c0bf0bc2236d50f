// Records the SDL backend's parts share: windows with their emulated controls and frame.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// The frame our windows report, in pixels, so that a windowed client area is exactly the chosen size.
constexpr int32_t SdlDialogFrame = 3;
constexpr int32_t SdlCaption = 19;

struct SdlControl {
  int32_t id;
  std::vector<std::string> items;  // combo box rows
  intptr_t selection;              // combo box row, -1 for none
  intptr_t checked;                // check box state
};

struct PlatformWindow {
  SDL_Window* sdl;
  PlatformWindowProc proc;
  uint32_t style;
  bool framed;       // has a frame and caption around the client area
  int32_t x, y;      // outer position
  int32_t clientWidth, clientHeight;
  bool destroyed;
  bool failed;       // a part of it could not be made: never shown, never drawn into
  // Dialogs only.
  std::vector<SdlControl> controls;
  bool ended;
  intptr_t result;
};

SdlControl* SdlFindControl(PlatformWindow* window, int32_t id);
// Starts SDL's video once; false, with the reason on stderr, when there is no display to show on.
bool SdlInit();
// Says on stderr in one line what could not be done and why (SDL's own error), and marks the
// run as failed: the program then ends with exit code 1 whatever the show's flow returns.
void SdlFail(const char* what);
// Says a failure on stderr and, where there is a display, in a message box that waits for the
// user (the first failure of the run only).
void SdlReport(const char* text);
// Shows a message box and waits for it to be closed, or for a signal asking the program to end,
// which closes it and marks the run as failed.
void SdlShowBox(uint32_t flags, const char* caption, const char* text);
// The box-only mode the program is started again in to show a box: argv[1] is SdlBoxArgument,
// then the program's process id, SDL's box flags, the video driver, the caption and the text.
extern const char SdlBoxArgument[];
int SdlBoxMain(int argc, char** argv);
// True for the first error box of the run: the backend's own report of a failure and the
// program's message about the same failure make one box, the first and more precise.
bool SdlTakeErrorBox();
extern bool SdlFailed;


