// Modules built in code: the benchmark's workloads, the 24-channel one also a piece to listen to.
#pragma once
#include "tests/xmbuild/xm_writer.h"

// About 123 s at speed 6, 125 BPM: drums, bass, pads, arpeggios and leads on all 24 channels,
// with forward and ping-pong loops, envelopes, vibrato, slides and panning.
XmModule BenchModule();

// About 82 s on six channels at speed 4: 8-bit single-cycle waveforms of 84 values with ping-pong
// loops of 82 from their start, notes struck and released every few rows, so that fading voices
// pile up and loops turn every few dozen frames. The kind of module a mixer finds slowest.
XmModule BenchPingPongModule();

// About 92 s on twelve channels: forward loops of 64 to 512 values under volume envelopes with
// sustain, automatic vibrato and volume slides on most rows: loops wrap thousands of times a
// second and many frames lie inside gain ramps.
XmModule BenchShortLoopModule();
