// The desktop program's message boxes, each shown by a process of its own: the program started
// again in its box-only mode, with its own display connection, ended when the program ends.
#include <SDL.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/sdl_backend.h"

extern char** environ;

const char SdlBoxArgument[] = "--message-box-for";

namespace {

volatile sig_atomic_t EndRequest;  // the signal that asked the program to end while a box was up
void NoteEndRequest(int signal) { EndRequest = signal; }
const int EndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// In the box process: SDL may show the box from a process it forks for it, so an end ends the
// whole group at once, and the display server removes every window the group made.
void EndGroup(int) { kill(0, SIGKILL); }

}  // namespace

// SDL's box waits for its button with every signal caught and ignored, and a box shown from this
// threaded process would share its display connection with the show's window. So the program
// starts itself again to show the box, in a process group of its own, and waits. A request to
// end closes the box: the program then ends as after any box, with code 1.
void SdlShowBox(uint32_t flags, const char* caption, const char* text) {
  struct sigaction noting = {}, previous[3];
  noting.sa_handler = NoteEndRequest;
  sigemptyset(&noting.sa_mask);
  EndRequest = 0;
  for (int i = 0; i < 3; i++) {
    sigaction(EndSignals[i], &noting, &previous[i]);
    // One the program was started to ignore (SIGINT behind a shell's "&", SIGHUP under nohup) stays ignored.
    if (previous[i].sa_handler == SIG_IGN) sigaction(EndSignals[i], &previous[i], nullptr);
  }

  char parent[24], kind[24];
  std::snprintf(parent, sizeof parent, "%ld", long(getpid()));
  std::snprintf(kind, sizeof kind, "%u", unsigned(flags));
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* arguments[] = {"quorvask", SdlBoxArgument, parent, kind, driver ? driver : "", caption, text, nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, ends;
  sigemptyset(&none);
  sigemptyset(&ends);
  for (int signal : EndSignals) sigaddset(&ends, signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &ends);
  posix_spawnattr_setsigmask(&attributes, &none);
  pid_t child = -1;
  // The program's own file, even if it was replaced or removed since it started.
  const int failed = posix_spawn(&child, "/proc/self/exe", nullptr, &attributes, const_cast<char**>(arguments), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed) {
    std::fprintf(stderr, "quorvask: cannot show the message box: %s\n", std::strerror(failed));
  } else {
    bool closing = false;
    int status;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (EndRequest && !closing) {
        kill(-child, SIGTERM);
        closing = true;
      }
      SDL_Delay(20);
    }
  }
  for (int i = 0; i < 3; i++) sigaction(EndSignals[i], &previous[i], nullptr);
  if (EndRequest) SdlFailed = true;
}

int SdlBoxMain(int argc, char** argv) {
  if (argc != 7) return 2;
  prctl(PR_SET_NAME, "quorvask");  // not "exe", the name it was started by
  // Ended with the program, however it ends; a program already gone before this was asked for
  // it has no box to show.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != pid_t(std::atol(argv[2]))) return 1;
  struct sigaction ending = {};
  ending.sa_handler = EndGroup;
  sigemptyset(&ending.sa_mask);
  for (int signal : EndSignals) sigaction(signal, &ending, nullptr);

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (*argv[4]) SDL_SetHint(SDL_HINT_VIDEODRIVER, argv[4]);
  // The same driver as the program's, so the box looks as it would there; without video SDL
  // still finds a way to show it.
  const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
  const int shown = SDL_ShowSimpleMessageBox(uint32_t(std::strtoul(argv[3], nullptr, 10)), argv[5], argv[6], nullptr);
  if (shown != 0) std::fprintf(stderr, "quorvask: cannot show the message box: %s\n", SDL_GetError());
  if (video) SDL_Quit();
  return shown == 0 ? 0 : 1;
}
