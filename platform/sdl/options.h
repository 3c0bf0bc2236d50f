// The desktop program's command line: the setup dialog's three choices given in advance, and
// starting at once without the dialog.
#pragma once

#include <string>

struct SdlOptions {
  int row = -1;  // row of the resolution list, -1: as the dialog starts
  bool windowed = false;
  bool noMusic = false;
  bool go = false;  // confirm the dialog without showing it
  bool help = false;
  bool version = false;
};

extern const char SdlUsage[];

// False, with what is wrong in *error, for an unknown option or a bad value.
bool SdlParseOptions(int argc, const char* const* argv, SdlOptions* options, std::string* error);

// What the command line chose; the setup dialog applies it as a user's clicks would.
extern SdlOptions SdlCommandLine;
