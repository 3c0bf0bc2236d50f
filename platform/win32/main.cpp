// The Windows program entry: hands the module instance and command line to the program's spine.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "shell/program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // The show always opens its window normally, whatever the launcher asked for.
  return ProgramMain(instance, nullptr, commandLine, SW_SHOWNORMAL);
}
