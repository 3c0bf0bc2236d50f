// Offline render benchmarks: the show rendered and read back frame by frame at a size, the
// show's own CPU time per frame with the GL driver taken out, the time from confirming the
// setup dialog to the first show frame, and the empty show loop.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/offline/offline.h"
#include "platform/platform.h"
#include "shell/program.h"
#include "shell/timeline.h"
#include "shell/window.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t FrameUnits = OfflineUnitsPerSecond / 60;

// CPU time of the whole process, the driver's rasterizer threads included.
double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

struct Run {
  bool measureShowCpu = false;  // time DrawFrame again with no context current
  bool readBack = true;
  uint32_t untilMs = 0;
  Clock::time_point start, firstShowFrame;
  double cpuAtFirstFrame = 0;
  bool showStarted = false;
  uint64_t showFrames = 0;
  double showCpu = 0;
  uint64_t showCpuFrames = 0;
  std::vector<uint8_t> pixels;
  bool stopPosted = false;
};

uint64_t OnSwap(void* user, const OfflineSwap* swap) {
  Run* r = static_cast<Run*>(user);
  const bool showFrame = LoadingActive == 0 && swap->index >= uint64_t(PrecalcStepCount);
  if (showFrame && swap->hasContext) {
    if (!r->showStarted) {
      r->showStarted = true;
      r->firstShowFrame = Clock::now();
      r->cpuAtFirstFrame = ProcessCpuSeconds();
    }
    r->pixels.resize(size_t(swap->width) * swap->height * 4);
    if (r->readBack) {
      glReadPixels(0, 0, swap->width, swap->height, GL_BGRA, GL_UNSIGNED_BYTE, r->pixels.data());
    } else {
      glFinish();  // the frame is drawn all the same, only not copied out
    }
    r->showFrames += 1;
    if (r->measureShowCpu && ShowElapsedMs + 100 < Timeline[TimelineSize - 1].startMs) {
      // The same frame again with no context: every GL call returns at once, what is left is
      // the show's own work (and the calls' dispatch).
      PlatformGlMakeCurrent(MainDC, nullptr);
      double before = ThreadCpuSeconds();
      DrawFrame();
      r->showCpu += ThreadCpuSeconds() - before;
      r->showCpuFrames += 1;
      PlatformGlMakeCurrent(MainDC, GlContext);
    }
    if (ShowElapsedMs >= r->untilMs && !r->stopPosted) {
      OfflinePostEvent(OfflineEventKeyDown, VkEscape);
      r->stopPosted = true;
    }
  }
  // Loading frames land on whole milliseconds so that the show starts on a tick.
  uint64_t next = swap->now + FrameUnits;
  return showFrame ? next : (next + OfflineUnitsPerMs - 1) / OfflineUnitsPerMs * OfflineUnitsPerMs;
}

int SizeRow(const char* size) {
  const char* rows[] = {"640x480", "800x600", "1024x768"};
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(size, rows[i]) == 0) return i;
  return -1;
}

int ShowRun(int row, uint32_t untilMs, bool showCpu, bool readBack) {
  Run r;
  r.readBack = readBack;
  r.untilMs = untilMs;
  r.measureShowCpu = showCpu;
  std::vector<OfflineDialogStep> steps;
  if (row != 2) steps.push_back({OfflineDialogSelectRow, row});
  steps.push_back({OfflineDialogConfirm, 0});
  OfflineScriptDialog(steps.data(), int(steps.size()));
  OfflineSetSwapHook(OnSwap, &r);
  r.start = Clock::now();  // the dialog is confirmed at once: this is the moment of confirming
  int code = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  Clock::time_point end = Clock::now();
  if (code != 0 || !r.showStarted) {
    std::fprintf(stderr, "the show did not run (exit code %d)\n", code);
    return 1;
  }
  double toFirst = std::chrono::duration<double>(r.firstShowFrame - r.start).count();
  double show = std::chrono::duration<double>(end - r.firstShowFrame).count();
  std::printf("size %s: confirm to first show frame %.3f s\n", ResolutionLabels[row], toFirst);
  if (showCpu) {
    std::printf("size %s: show CPU per frame outside the GL driver %.1f us over %llu frames\n",
                ResolutionLabels[row], 1e6 * r.showCpu / double(r.showCpuFrames),
                static_cast<unsigned long long>(r.showCpuFrames));
  } else {
    double cpu = ProcessCpuSeconds() - r.cpuAtFirstFrame;
    std::printf("size %s: %s %.1f fps wall, %.2f ms CPU per frame over all threads (%llu frames, %.1f s of show "
                "in %.1f s)\n",
                ResolutionLabels[row], readBack ? "render and read-back" : "render only",
                double(r.showFrames - 1) / show, 1e3 * cpu / double(r.showFrames - 1),
                static_cast<unsigned long long>(r.showFrames), untilMs / 1000.0, show);
  }
  return 0;
}

// The show loop with nothing scheduled: clear, DrawFrame over an empty timeline, swap.
int EmptyLoop(int row, int frames) {
  ResolutionIndex = row;
  MusicEnabled = 0;
  ScreenWidth = ResolutionTable[row][0];
  ScreenHeight = ResolutionTable[row][1];
  PlatformRegisterClass(nullptr, "quorvask", ClassStyleVRedraw | ClassStyleHRedraw | ClassStyleOwnDc,
                        MainWindowProc, "MainIcon");
  OfflineFailDisplayMode(false);
  MainWindow = PlatformCreateWindow(nullptr, "quorvask", "quorvask", WindowStyleFullScreen, 0, 0, ScreenWidth,
                                    ScreenHeight);
  if (!MainWindow) return 1;
  glViewport(0, 0, ScreenWidth, ScreenHeight);
  GlStateInit();
  ProjectionSetup();
  ShowStartTick = PlatformGetTickCount();
  for (TimelineEntry& e : Timeline) e.active = 0;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    PlatformMessage m;
    while (PlatformPeekMessage(&m)) PlatformDispatchMessage(&m);
    DrawFrame();
    PlatformSwapBuffers(MainDC);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("size %s: empty show loop %.1f fps (%d frames)\n", ResolutionLabels[row], frames / seconds, frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || SizeRow(argv[2]) < 0) {
    std::fprintf(stderr,
                 "usage: capture_bench render|renderonly|showcpu WxH [SHOW_MS]\n"
                 "       capture_bench empty WxH [FRAMES]\n");
    return 2;
  }
  std::string mode = argv[1];
  int row = SizeRow(argv[2]);
  if (mode == "empty") return EmptyLoop(row, argc > 3 ? std::atoi(argv[3]) : 600);
  uint32_t until = argc > 3 ? uint32_t(std::atoi(argv[3])) : 171000;
  if (mode == "render") return ShowRun(row, until, false, true);
  if (mode == "renderonly") return ShowRun(row, until, false, false);
  if (mode == "showcpu") return ShowRun(row, until, true, true);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
