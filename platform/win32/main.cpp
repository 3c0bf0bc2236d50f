// The Windows program entry: hands the module instance and command line to the program's spine.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "shell/program.h"

namespace {

// Music that fell behind the device is said on standard error at the end, where a console or a
// log catches it; started from Explorer there is no such handle and nothing is written.
void ReportLateSound() {
  char text[200];
  if (!ProgramSoundLateLine(text, sizeof text)) return;
  char line[220];
  const int length = std::snprintf(line, sizeof line, "quorvask: %s\r\n", text);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (length > 0 && error != nullptr && error != INVALID_HANDLE_VALUE)
    WriteFile(error, line, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // The show always opens its window normally, whatever the launcher asked for.
  const int code = ProgramMain(instance, nullptr, commandLine, SW_SHOWNORMAL);
  ReportLateSound();
  return code;
}
