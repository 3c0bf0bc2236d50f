// The mixing thread's share of one core while the embedded module plays in real time: the real
// output path (SDL device, pre-fill, mixing thread) with the thread's CPU time read from the kernel.
//   quorvask-bench-mixthread [--seconds S]   (S of real time, default the show's 171.7)
// SDL_AUDIODRIVER picks the device; without it the dummy driver, which consumes the ring at the
// device rate in real time without a sound card.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "assets/assets.h"
#include "platform/platform.h"
#include "player/module_stream.h"
#include "player/output.h"
#include "shell/mem_stream.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The id of this process's thread named `name`, or -1.
long FindThread(const char* name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  long found = -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) continue;
    char comm[64] = {};
    if (std::fgets(comm, sizeof comm, f)) {
      comm[std::strcspn(comm, "\n")] = 0;
      if (std::strcmp(comm, name) == 0) found = std::atol(entry->d_name);
    }
    std::fclose(f);
  }
  closedir(dir);
  return found;
}

// Nanoseconds a thread has run on a processor (the scheduler's exact count, not clock ticks);
// -1 once the thread is gone.
double TaskCpuSeconds(long tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  const int n = std::fscanf(f, "%llu", &ns);
  std::fclose(f);
  return n == 1 ? (double)ns * 1e-9 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 171.7;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: quorvask-bench-mixthread [--seconds S]\n");
      return 2;
    }
  }
  if (!(seconds >= 1.0)) seconds = 1.0;
  setenv("SDL_AUDIODRIVER", "dummy", 0);

  PlayerSetStreamCallbacks(MemStreamOpen, MemStreamClose, MemStreamRead, MemStreamSeek, MemStreamTell);
  if (!PlayerOpenOutput(44100, 16)) {
    std::fprintf(stderr, "the audio device does not open\n");
    return 1;
  }
  Song* song = SongLoad(EmbeddedModule, nullptr);
  if (!song) {
    std::fprintf(stderr, "the embedded module does not load\n");
    return 1;
  }

  // For scale: what sleeping 5 ms at a time costs by itself on this machine.
  const double idleStart = Now(), idle0 = ThreadCpuSeconds();
  while (Now() - idleStart < 3.0) PlatformSleep(5);
  const double idleShare = (ThreadCpuSeconds() - idle0) / (Now() - idleStart);

  const double prefill0 = ThreadCpuSeconds();
  if (!SongPlay(song)) return 1;
  const double prefill = ThreadCpuSeconds() - prefill0;
  const double start = Now();
  long tid = -1;
  while (tid < 0 && Now() - start < 2.0) {
    tid = FindThread("quorvask-mix");
    if (tid < 0) PlatformSleep(1);
  }
  if (tid < 0) {
    std::fprintf(stderr, "the mixing thread was not found\n");
    return 1;
  }

  // Sample once a second: the mean over the whole stretch and the busiest second.
  const double cpu0 = TaskCpuSeconds(tid);
  double last = cpu0, lastTime = Now(), peak = 0;
  const double t0 = lastTime;
  while (Now() - t0 < seconds) {
    const double remaining = seconds - (Now() - t0);
    PlatformSleep((uint32_t)(remaining < 1.0 ? remaining * 1000 : 1000));
    const double now = Now(), cpu = TaskCpuSeconds(tid);
    if (cpu < 0) return 1;
    if (now - lastTime > 0.5 && (cpu - last) / (now - lastTime) > peak) peak = (cpu - last) / (now - lastTime);
    last = cpu;
    lastTime = now;
  }
  const double wall = lastTime - t0;
  const double cpu = last - cpu0;
  const uint32_t deviceBytes = OutputPositionSource();
  const int32_t order = SongGetOrder(song), row = SongGetRow(song);
  SongStop(song);

  // The mixing alone: the same blocks (the pre-fill and what the device played since) mixed
  // again from the start on this thread, without device, polls or sleeps.
  const int64_t blocks = ((int64_t)deviceBytes / 4 + RingFrames) / BlockFrames;
  if (!SongRenderBegin(song)) return 1;
  const double mix0 = ThreadCpuSeconds();
  for (int64_t b = 0; b < blocks; ++b) MixBlock();
  const double mixOnly = ThreadCpuSeconds() - mix0;
  SongFree(song);
  PlayerCloseOutput();

  std::printf("real time %.2f s; device played %.2f s of sound; heard at the end: order %d, row %d\n", wall,
              deviceBytes / 4.0 / 44100.0, order, row);
  std::printf("pre-fill of 2 s on the calling thread: %.2f ms of CPU\n", prefill * 1e3);
  std::printf("mixing thread: %.3f s of CPU in %.2f s: %.3f%% of one core on average, %.3f%% in its busiest second\n",
              cpu, wall, 100.0 * cpu / wall, 100.0 * peak);
  std::printf("for scale, a thread that only sleeps 5 ms at a time: %.3f%% of one core\n", 100.0 * idleShare);
  std::printf("the same %lld blocks mixed without the device: %.3f s of CPU; the rest, %.3f s, is the thread's 5 ms polls\n",
              (long long)blocks, mixOnly, cpu - mixOnly);
  std::printf("figures\tmixthread\twall_s=%.2f\tcpu_s=%.3f\tmean_percent=%.3f\tpeak_percent=%.3f\tmix_only_s=%.3f\n",
              wall, cpu, 100.0 * cpu / wall, 100.0 * peak, mixOnly);
  return 0;
}
