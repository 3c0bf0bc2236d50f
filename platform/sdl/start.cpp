// Starting SDL's video on the Linux desktop, and saying in one line what could not be made.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

bool SdlFailed;

namespace {

int VideoState;  // 0 not tried, 1 running, -1 failed
bool BoxShown;

}  // namespace

bool SdlTakeErrorBox() {
  if (BoxShown) return false;
  BoxShown = true;
  return true;
}

void SdlReport(const char* text) {
  std::fprintf(stderr, "quorvask: %s\n", text);
  // A program started from the desktop's menu has no terminal: without a display there is no box
  // either, and one failure is one box, not one for each part that could not be made after it.
  if (VideoState <= 0 || !SdlTakeErrorBox()) return;
  SdlShowBox(SDL_MESSAGEBOX_ERROR, "quorvask", text);
}

void SdlFail(const char* what) {
  const char* why = SDL_GetError();
  char text[512];
  if (why && *why)
    std::snprintf(text, sizeof text, "%s: %s", what, why);
  else
    std::snprintf(text, sizeof text, "%s", what);
  SdlReport(text);
  SdlFailed = true;
}

bool SdlInit() {
  int& state = VideoState;
  if (state) return state > 0;
  state = -1;
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool noDisplay = !(x11 && *x11) && !(wayland && *wayland);
  // No display named and no driver asked for: nothing to probe, and probing only adds the
  // complaints of the libraries it tries.
  if (noDisplay && !std::getenv("SDL_VIDEODRIVER")) {
    std::fprintf(stderr, "quorvask: no display to show on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    SdlFailed = true;
    return false;
  }
  // Only the drivers of the display named: an X display that cannot be opened is the error to
  // report, not what the drivers tried after it said.
  if (!std::getenv("SDL_VIDEODRIVER"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    char what[200];
    if (noDisplay)
      std::snprintf(what, sizeof what, "the video driver %s has no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)",
                    std::getenv("SDL_VIDEODRIVER"));
    else
      std::snprintf(what, sizeof what, "cannot open the display %s", x11 && *x11 ? x11 : wayland);
    SdlFail(what);
    return false;
  }
  // Drivers that draw nowhere and deliver no input make a show nobody sees and no key can end;
  // quorvask-capture is the way to render without a display.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
    SDL_SetError("SDL found only its \"%s\" video driver", driver);
    SdlFail("no display to show on");
    SDL_Quit();
    return false;
  }
  state = 1;
  return true;
}
