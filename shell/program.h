// The program's spine: the setup dialog, the precalculation list the show fills, and the loops.
#pragma once
#include <cstddef>
#include <cstdint>

#include "shell/program_state.h"

struct PrecalcStep {
  void (*run)();
  uint32_t reserved;  // always 0
};
extern PrecalcStep PrecalcList[];
extern const int32_t PrecalcStepCount;

int32_t ProgramMain(void* instance, void* previousInstance, const char* commandLine, int32_t showCommand);
// After ProgramMain: the line to say when the music fell behind the sound device during the run
// (false when it never did). Each backend writes it where its user looks.
bool ProgramSoundLateLine(char* text, size_t size);
intptr_t SetupDialogProc(PlatformWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PrecalcStepRun();
