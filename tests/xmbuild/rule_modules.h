// Small modules, one for each of FastTracker 2's replay rules, each a few rows that sound different
// under that rule: the replay tests check them tick by tick, bench/ft2 renders them beside openmpt123.
#pragma once
#include <string>
#include <vector>

#include "tests/xmbuild/xm_writer.h"

struct RuleModule {
  std::string name;  // also the file name the bench writes, without .xm
  XmModule module;
};

// Instrument 1: a looped saw at volume 64, centred. Instrument 2: a looped square at volume 32,
// panned left, an octave higher. Instrument 3: a one-shot sweep of 6000 samples. Instruments 4 to 7:
// the saw with envelopes (a sustain and a fade-out; a sustain at a loop's end and a panning swing;
// sustained volume and panning), or with an automatic vibrato.
std::vector<XmInstrument> RuleInstruments();

// Every rule module, in the order of the rules.
std::vector<RuleModule> RuleModules();

// The module of that name; an empty module when there is none.
XmModule RuleModuleNamed(const std::string& name);
