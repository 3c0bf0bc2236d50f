// The clear-colour operations shared by the shell and the schedule.
#pragma once
#include <cstdint>

void ClearNow();                    // clear the colour buffer and wait for OpenGL
void SetClearBlack(int32_t clearNow);  // black; non-zero clearNow also runs ClearNow
void SetClearGrey();                // dark grey (0.25); does not clear
