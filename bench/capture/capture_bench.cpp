// Offline render benchmarks: the show rendered and read back frame by frame at a size, the
// show's own CPU time per frame with the GL driver taken out, the time from confirming the
// setup dialog to the first show frame and where it goes, and the empty show loop.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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
      // As the capture reads: RGBA is the pbuffer's own order here, a plain copy (BGRA: twice the CPU).
      glReadPixels(0, 0, swap->width, swap->height, GL_RGBA, GL_UNSIGNED_BYTE, r->pixels.data());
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
    std::printf("figures\tshowcpu\tsize=%s\tus_per_frame=%.1f\tframes=%llu\n", ResolutionLabels[row],
                1e6 * r.showCpu / double(r.showCpuFrames), static_cast<unsigned long long>(r.showCpuFrames));
  } else {
    double cpu = ProcessCpuSeconds() - r.cpuAtFirstFrame;
    std::printf("size %s: %s %.1f fps wall, %.2f ms CPU per frame over all threads (%llu frames, %.1f s of show "
                "in %.1f s)\n",
                ResolutionLabels[row], readBack ? "render and read-back" : "render only",
                double(r.showFrames - 1) / show, 1e3 * cpu / double(r.showFrames - 1),
                static_cast<unsigned long long>(r.showFrames), untilMs / 1000.0, show);
    std::printf("figures\t%s\tsize=%s\tfps=%.1f\tcpu_ms_per_frame=%.2f\tframes=%llu\tshow_s=%.1f\n",
                readBack ? "render" : "renderonly", ResolutionLabels[row], double(r.showFrames - 1) / show,
                1e3 * cpu / double(r.showFrames - 1), static_cast<unsigned long long>(r.showFrames), untilMs / 1000.0);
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
  std::printf("figures\tempty\tsize=%s\tfps=%.1f\tframes=%d\n", ResolutionLabels[row], frames / seconds, frames);
  return 0;
}

// ---- The start, phase by phase ----

constexpr int StartPhaseCount = 12;
const char* const StartPhaseNames[StartPhaseCount] = {
    "dialog, window class, device context",
    "context creation (EGL display, pbuffer, context)",
    "display mode, screen saver, audio device open",
    "module load",
    "GL state, step 1 TrigTablesBuild, its frame",
    "step 2 GearsBuild and its frame",
    "step 3 RibbonTexturesBuild and its frame",
    "step 4 RibbonMeshesBuild and its frame",
    "step 5 CaptionsBuild and its frame",
    "step 6 LightBarTextureBuild and its frame",
    "music pre-fill (2 s mixed)",
    "timers, thread, first show frame drawn",
};

struct Instant {
  double wall, cpu;
};

// Ends of the phases, in order: every mark lands in the next slot.
struct StartRun {
  Clock::time_point origin;
  Instant marks[StartPhaseCount];
  int count = 0;
  bool stopPosted = false;
};

Instant Now(const StartRun* r) {
  return {std::chrono::duration<double>(Clock::now() - r->origin).count(), ProcessCpuSeconds()};
}

void Mark(StartRun* r) {
  if (r->count < StartPhaseCount) r->marks[r->count++] = Now(r);
}

void OnMoment(void* user, OfflineMoment moment) {
  StartRun* r = static_cast<StartRun*>(user);
  // The audio device is opened only with music on; the phases stay in their slots regardless.
  if (moment == OfflineMomentContextReady && r->count == 1) Mark(r);
  else if (moment == OfflineMomentContextBegin && r->count == 0) Mark(r);
  else if (moment == OfflineMomentAudioOpened && r->count == 2) Mark(r);
  else if (moment == OfflineMomentWindowCreated && r->count == 3) Mark(r);
  else if (moment == OfflineMomentAudioStarted && r->count == 10) Mark(r);
}

uint64_t OnStartSwap(void* user, const OfflineSwap* swap) {
  StartRun* r = static_cast<StartRun*>(user);
  if (swap->index < uint64_t(PrecalcStepCount)) {
    r->marks[4 + swap->index] = Now(r);
    r->count = int(5 + swap->index);
  } else if (swap->index == uint64_t(PrecalcStepCount)) {
    glFinish();  // the first show frame is on the screen only once it is drawn
    r->count = StartPhaseCount - 1;
    Mark(r);
    if (!r->stopPosted) OfflinePostEvent(OfflineEventKeyDown, VkEscape);
    r->stopPosted = true;
  }
  uint64_t next = swap->now + FrameUnits;
  return (next + OfflineUnitsPerMs - 1) / OfflineUnitsPerMs * OfflineUnitsPerMs;
}

// One start in this process (EGL comes up once per process): confirm, then the program up to its
// first show frame. Writes the phase ends, seconds from confirming, to `out`.
bool StartOnce(int row, Instant* out) {
  StartRun r;
  std::vector<OfflineDialogStep> steps;
  if (row != 2) steps.push_back({OfflineDialogSelectRow, row});
  steps.push_back({OfflineDialogConfirm, 0});
  OfflineScriptDialog(steps.data(), int(steps.size()));
  OfflineSetSwapHook(OnStartSwap, &r);
  OfflineSetMomentHook(OnMoment, &r);
  const double cpu0 = ProcessCpuSeconds();
  r.origin = Clock::now();
  int code = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  if (code != 0 || r.count != StartPhaseCount) {
    std::fprintf(stderr, "the start did not run through (exit code %d, %d phases)\n", code, r.count);
    return false;
  }
  for (int i = 0; i < StartPhaseCount; ++i) out[i] = {r.marks[i].wall, r.marks[i].cpu - cpu0};
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Each start in a child process of its own, so that each one brings EGL and llvmpipe up afresh;
// the table gives each phase's median wall and CPU time (CPU over all threads, llvmpipe's
// included), and the medians of the totals.
int StartBench(int row, int runs) {
  std::vector<std::vector<Instant>> all;
  for (int run = 0; run < runs; ++run) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      Instant marks[StartPhaseCount];
      bool ok = StartOnce(row, marks);
      if (ok && write(fds[1], marks, sizeof marks) != ssize_t(sizeof marks)) ok = false;
      _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::vector<Instant> marks(StartPhaseCount);
    size_t got = 0;
    while (got < sizeof(Instant) * StartPhaseCount) {
      ssize_t n = read(fds[0], reinterpret_cast<char*>(marks.data()) + got, sizeof(Instant) * StartPhaseCount - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof(Instant) * StartPhaseCount || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "start run %d failed\n", run + 1);
      return 1;
    }
    all.push_back(marks);
  }
  std::printf("size %s: confirm to first show frame, median of %d starts, each in a fresh process\n",
              ResolutionLabels[row], runs);
  std::printf("  %-52s %9s %9s\n", "phase", "wall ms", "CPU ms");
  for (int i = 0; i < StartPhaseCount; ++i) {
    std::vector<double> wall, cpu;
    for (const auto& m : all) {
      wall.push_back(1e3 * (m[i].wall - (i ? m[i - 1].wall : 0)));
      cpu.push_back(1e3 * (m[i].cpu - (i ? m[i - 1].cpu : 0)));
    }
    std::printf("  %-52s %9.1f %9.1f\n", StartPhaseNames[i], Median(wall), Median(cpu));
  }
  std::vector<double> wall, cpu;
  for (const auto& m : all) {
    wall.push_back(1e3 * m[StartPhaseCount - 1].wall);
    cpu.push_back(1e3 * m[StartPhaseCount - 1].cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::printf("  %-52s %9.1f %9.1f\n", "total", Median(wall), Median(cpu));
  std::printf("size %s: confirm to first show frame %.1f ms wall (median; fastest %.1f, slowest %.1f), %.1f ms CPU\n",
              ResolutionLabels[row], Median(wall), wall.front(), wall.back(), Median(cpu));
  std::printf("figures\tstart\tsize=%s\truns=%d\twall_ms=%.1f\tfastest_ms=%.1f\tslowest_ms=%.1f\tcpu_ms=%.1f\n",
              ResolutionLabels[row], runs, Median(wall), wall.front(), wall.back(), Median(cpu));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || SizeRow(argv[2]) < 0) {
    std::fprintf(stderr,
                 "usage: capture_bench render|renderonly|showcpu WxH [SHOW_MS]\n"
                 "       capture_bench empty WxH [FRAMES]\n"
                 "       capture_bench start WxH [RUNS]\n");
    return 2;
  }
  OfflineKeepFreedMemory();  // as the capture program runs
  std::string mode = argv[1];
  int row = SizeRow(argv[2]);
  if (mode == "empty") return EmptyLoop(row, argc > 3 ? std::atoi(argv[3]) : 600);
  if (mode == "start") return StartBench(row, argc > 3 ? std::max(1, std::atoi(argv[3])) : 9);
  uint32_t until = argc > 3 ? uint32_t(std::atoi(argv[3])) : 171000;
  if (mode == "render") return ShowRun(row, until, false, true);
  if (mode == "renderonly") return ShowRun(row, until, false, false);
  if (mode == "showcpu") return ShowRun(row, until, true, true);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
