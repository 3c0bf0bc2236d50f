// The Linux desktop program's entry: the command line, then the show. No display, or a part of
// the window that could not be made, ends it with exit code 1 and one line on stderr. Music that
// fell behind the sound device is said in one line at the end.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/sdl/options.h"
#include "platform/sdl/sdl_backend.h"
#include "quorvask_version.h"
#include "shell/program.h"

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], SdlBoxArgument)) return SdlBoxMain(argc, argv);
  std::string error;
  if (!SdlParseOptions(argc, argv, &SdlCommandLine, &error)) {
    std::fprintf(stderr, "quorvask: %s\n%s", error.c_str(), SdlUsage);
    return 2;
  }
  if (SdlCommandLine.help) {
    std::fputs(SdlUsage, stdout);
    return 0;
  }
  if (SdlCommandLine.version) {
    std::puts("quorvask " QV_VERSION);
    return 0;
  }
  if (!SdlInit()) return 1;
  int32_t code = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  char late[200];
  if (ProgramSoundLateLine(late, sizeof late)) std::fprintf(stderr, "quorvask: %s\n", late);
  return SdlFailed ? 1 : code;
}
