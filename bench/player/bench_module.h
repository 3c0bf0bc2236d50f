// A 24-channel module built in code: the benchmark's workload and a piece to listen to.
#pragma once
#include "tests/xmbuild/xm_writer.h"

// About 123 s at speed 6, 125 BPM: drums, bass, pads, arpeggios and leads on all 24 channels,
// with forward and ping-pong loops, envelopes, vibrato, slides and panning.
XmModule BenchModule();
