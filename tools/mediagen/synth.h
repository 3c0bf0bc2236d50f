// The module's instruments, synthesized from oscillators, noise and filters.
#pragma once
#include <vector>

#include "tests/xmbuild/xm_writer.h"

// Instrument numbers as used in the patterns (1-based, as in the file).
enum InstrumentNumber : int {
  InsKick = 1,
  InsSnare,
  InsHatClosed,
  InsHatOpen,
  InsClap,
  InsBass,
  InsPad,
  InsLead,
  InsBell,
  InsPluck,
  InsStrings,
  InsRiser,
  InsTom,
  InsCrash,
  InsReverse,
  InsCount = InsReverse
};

// All instruments, in instrument-number order.
std::vector<XmInstrument> SynthInstruments();
