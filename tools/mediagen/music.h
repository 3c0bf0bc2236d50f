// The show's music: an original composition arranged to the show's schedule.
#pragma once
#include "tests/xmbuild/xm_writer.h"

// Rows of 80 ms (speed 4 at 125 BPM); 32 rows make a bar, 128 a phrase of the show's light cycle.
constexpr int RowMs = 80;
constexpr int BarRows = 32;
constexpr int PhraseRows = 128;

XmModule ComposeShowMusic();
