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
  // Dialogs only.
  std::vector<SdlControl> controls;
  bool ended;
  intptr_t result;
};

SdlControl* SdlFindControl(PlatformWindow* window, int32_t id);
void SdlInit();  // SDL video, once


