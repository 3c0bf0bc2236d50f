// The Linux desktop program's entry: the command line is ignored, as on every platform.
#include "platform/platform.h"
#include "shell/program.h"

int main(int, char**) { return ProgramMain(nullptr, nullptr, "", SwShowNormal); }
