// The capture's progress line and its statistics.
#include "tools/capture/report.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

#include "tools/capture/frame_fetch.h"
#include "tools/capture/frame_sink.h"
#include "tools/capture/process.h"

void ProgressStart(ProgressLine* line, bool tty) {
  // lastReport starts now as well, so a non-final call within the first 250 ms prints nothing.
  line->started = line->lastReport = std::chrono::steady_clock::now();
  line->tty = tty;
}

double ProgressElapsed(const ProgressLine& line) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - line.started).count();
}

void ProgressShow(ProgressLine* line, double done, bool final) {
  auto now = std::chrono::steady_clock::now();
  if (!final && now - line->lastReport < std::chrono::milliseconds(250)) return;
  line->lastReport = now;
  double elapsed = std::chrono::duration<double>(now - line->started).count();
  // Time left is extrapolated linearly. Example: 30 s elapsed at done 0.25 gives 30 * 0.75 / 0.25
  // = 90 s left. Below 0.001, it shows 0 rather than dividing by a near-zero fraction.
  double left = done > 0.001 ? elapsed * (1 - done) / done : 0;
  int tenth = int(done * 10);
  // Off a terminal, a line is printed only when the tenth changes. lastTenth starts at -1, so the
  // first call, at tenth 0, prints.
  if (!line->tty && !final && tenth == line->lastTenth) return;
  line->lastTenth = tenth;
  const int width = 30;
  // The count is rounded to the nearest mark. Example: done 0.5 fills 15 of the 30.
  int filled = int(done * width + 0.5);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  // On a terminal, "\r" redraws the same line, and a line that is not final ends with two spaces
  // instead of a newline.
  std::fprintf(stderr, "%s[%s] %5.1f%%  %d:%02d elapsed, %d:%02d left", line->tty ? "\r" : "", bar, done * 100,
               int(elapsed) / 60, int(elapsed) % 60, int(left) / 60, int(left) % 60);
  std::fprintf(stderr, line->tty && !final ? "  " : "\n");
}

void PrintStats(const RunTimes& t, const FrameFetch& fetch, const FrameSinkStats& sink, uint64_t captured,
                uint32_t fps, double wall, double showWall, double showThreadCpu) {
  const double process = RusageSeconds(RUSAGE_SELF), children = RusageSeconds(RUSAGE_CHILDREN);
  // What remains of the process's CPU time after the show, writer and fetch threads are
  // subtracted. This includes every other thread in the process.
  const double driver = process - showThreadCpu - sink.writerCpu - fetch.fetchCpu;
  // With no show frames counted, per-frame figures are divided by 1.
  const double frames = t.swaps ? double(t.swaps) : 1;
  auto line = [&](const char* what, double seconds, const char* kind) {
    std::fprintf(stderr, "  %-58s %8.1f s %s  %6.2f ms per frame\n", what, seconds, kind, 1e3 * seconds / frames);
  };
  std::fprintf(stderr, "where the time went, over %llu show frames (%llu captured):\n",
               static_cast<unsigned long long>(t.swaps), static_cast<unsigned long long>(captured));
  line("wall time", wall, "    ");
  line("show thread: drawing (the show, the GL driver's front end)", showThreadCpu - fetch.readbackCpu, "CPU ");
  line("show thread: read-back when done there, CPU", fetch.readbackCpu, "CPU ");
  line("show thread: read-back there, or waiting for a fetch", fetch.readbackWall, "wall");
  line("show thread: waiting for a free frame buffer", t.acquireWall, "wall");
  // Asleep is what the thread waited for others; waiting for a core is what other work cost it.
  const double showRan = t.showRun - t.showRun0, showQueued = t.showQueued - t.showQueued0;
  // showRan is 0 when the kernel gave no schedule figures, and then these two lines are left out.
  if (showRan > 0) {
    line("show thread: asleep, waiting for other threads", showWall - showRan - showQueued, "wall");
    line("show thread: ready, waiting for a core", showQueued, "wall");
  }
  line("GL driver's rasterizer threads (and the mixing thread)", driver, "CPU ");
  line("fetch thread: reading frames back", fetch.fetchCpu, "CPU ");
  line("fetch thread: waiting for the rasterizer", fetch.rasterWait, "wall");
  line("frame writer thread", sink.writerCpu, "CPU ");
  line("frame writer: blocked handing frames on", sink.writeWall, "wall");
  if (sink.writerRun > 0) {
    line("frame writer: asleep, waiting for frames or the encoder", sink.writerWall - sink.writerRun - sink.writerQueued,
         "wall");
    line("frame writer: ready, waiting for a core", sink.writerQueued, "wall");
  }
  line("ffmpeg encoding", sink.encoderCpu, "CPU ");
  // Children's CPU covers every reaped child, so whatever is not the encoder's is counted as the
  // sound step.
  line("ffmpeg putting the sound in", children - sink.encoderCpu, "CPU ");
  line("all CPU", process + children, "CPU ");
  // The show's length is swaps / fps seconds. Example: 10302 swaps at 60 fps is 171.7 s, so a wall
  // time of 85.85 s prints 0.50.
  std::fprintf(stderr, "  %-58s %8.2f of the show's length\n", "wall time", wall / (double(t.swaps) / fps));
  // The steps that overlap nothing: loading before the first frame, and after the last frame
  // the encoder's end, the sound and putting the two together.
  const double now = Seconds(CLOCK_MONOTONIC);
  // Each stamp stays 0 until it is recorded, so this part is skipped unless both were set.
  if (t.firstFrameWall > 0 && t.lastFrameWall > 0)
    std::fprintf(stderr, "  %-58s %8.2f s\n  %-58s %8.2f s\n", "before the first show frame (loading)",
                 t.firstFrameWall - t.startedWall, "after the last frame (encoder's end, sound, muxing)",
                 now - t.lastFrameWall);
}
