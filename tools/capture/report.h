// The capture's words about itself on stderr: the progress line while it runs, and after it,
// with --stats, where the time went.
#pragma once

#include <chrono>
#include <cstdint>

struct FrameFetch;
struct FrameSinkStats;

struct ProgressLine {
  std::chrono::steady_clock::time_point started, lastReport;
  bool tty = false;  // redrawn in place; otherwise a line every tenth of the way
  int lastTenth = -1;
};

// Starts the line's clock.
void ProgressStart(ProgressLine* line, bool tty);
// Shows how much is done (0 to 1) and how long is left: at most four times a second, and off a
// terminal once a tenth; `final` always, and ends the line.
void ProgressShow(ProgressLine* line, double done, bool final);
// Seconds since the start.
double ProgressElapsed(const ProgressLine& line);

// What the show thread did and waited for, as the run goes.
struct RunTimes {
  uint64_t swaps = 0;      // show frames drawn
  double acquireWall = 0;  // seconds waiting for a free buffer of the sink
  double showRun0 = 0, showQueued0 = 0, showRun = 0, showQueued = 0;  // ThreadSchedule, start and end
  // CLOCK_MONOTONIC at the start, at the first show frame and at the last frame taken.
  double startedWall = 0, firstFrameWall = 0, lastFrameWall = 0;
};

// Where the time went: the show thread's stages, the driver's threads, the fetch thread, the
// writer and ffmpeg, over `captured` frames at `fps`; `wall` and `showWall` seconds of the run and
// of the show, `showThreadCpu` the show thread's CPU.
void PrintStats(const RunTimes& times, const FrameFetch& fetch, const FrameSinkStats& sink, uint64_t captured,
                uint32_t fps, double wall, double showWall, double showThreadCpu);
