// Starting SDL's video on the Linux desktop, and saying in one line what could not be made.
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

bool SdlFailed;

namespace {

int VideoState;  // 0 not tried, 1 running, -1 failed
bool BoxShown;

volatile sig_atomic_t EndRequest;  // the signal that asked the program to end while a box was up
void NoteEndRequest(int signal) { EndRequest = signal; }
const int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};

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
  SdlShowBox(SDL_MESSAGEBOX_ERROR, "quorvask", text, nullptr);
}

// SDL's box waits for its button with every signal caught and ignored, so a logout or a service
// manager's stop would wait for the user. The box runs in a child process of its own group
// instead, and a request to end closes it: the program then ends as after any box, with code 1.
void SdlShowBox(uint32_t flags, const char* caption, const char* text, SDL_Window* owner) {
  struct sigaction noting = {}, previous[3];
  noting.sa_handler = NoteEndRequest;
  sigemptyset(&noting.sa_mask);
  EndRequest = 0;
  for (int i = 0; i < 3; i++) {
    sigaction(EndSignals[i], &noting, &previous[i]);
    // One the program was started to ignore (SIGINT behind a shell's "&", SIGHUP under nohup) stays ignored.
    if (previous[i].sa_handler == SIG_IGN) sigaction(EndSignals[i], &previous[i], nullptr);
  }
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    for (int signal : EndSignals) ::signal(signal, SIG_DFL);
    SDL_ShowSimpleMessageBox(flags, caption, text, owner);
    _exit(0);
  }
  if (child < 0) {
    SDL_ShowSimpleMessageBox(flags, caption, text, owner);
  } else {
    setpgid(child, child);  // either side may run first
    bool closing = false;
    int status;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (EndRequest && !closing) {
        kill(-child, SIGTERM);  // the child and the box SDL may have forked beside it
        closing = true;
      }
      SDL_Delay(20);
    }
  }
  for (int i = 0; i < 3; i++) sigaction(EndSignals[i], &previous[i], nullptr);
  if (EndRequest) SdlFailed = true;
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
