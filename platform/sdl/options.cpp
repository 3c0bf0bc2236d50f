// Reading the desktop program's options.
#include "platform/sdl/options.h"

#include "platform/choices.h"

// Starts with SdlOptions' defaults, is filled by main's parsing, and is read by the setup dialog.
SdlOptions SdlCommandLine;

const char SdlUsage[] =
    "usage: quorvask [--size WxH] [--windowed] [--no-music] [--go]\n"
    "  --size WxH    640x480, 800x600 or 1024x768 (default 1024x768)\n"
    "  --windowed    in a window instead of full screen\n"
    "  --no-music    without music\n"
    "  --go          start the show at once, without the setup dialog\n"
    "  --version     the program's version\n"
    "  -h, --help    this text\n"
    "Without --go the setup dialog starts with these choices made. Escape ends the show.\n"
    "Exit codes: 0 the show or the dialog ended, 1 no display, no window or OpenGL context, or\n"
    "music on and no sound device (said in a message box too where there is a display), 2 a bad option.\n";

// Options may come in any order and may repeat, and a later --size replaces an earlier one. Fields
// are only ever set, never reset. At the first error, parsing stops, and the fields set before it
// keep their values.
bool SdlParseOptions(int argc, const char* const* argv, SdlOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--windowed") {
      options->windowed = true;
    } else if (arg == "--no-music") {
      options->noMusic = true;
    } else if (arg == "--go") {
      options->go = true;
    } else if (arg == "--size" || arg.rfind("--size=", 0) == 0) {
      // "--size 800x600" uses the next argument and skips over it. "--size=800x600" uses what
      // follows the 7-character prefix. A bare "--size" as the last argument gives null.
      const char* value = arg == "--size" ? (i + 1 < argc ? argv[++i] : nullptr) : argv[i] + 7;
      if (!value) {
        *error = "--size needs WxH";
        return false;
      }
      // The row ResolutionFind returns becomes the dialog's resolution row, and a negative one is
      // rejected below.
      options->row = ResolutionFind(value);
      if (options->row < 0) {
        *error = std::string("--size ") + value + ": the sizes are " + ResolutionNames();
        return false;
      }
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}
