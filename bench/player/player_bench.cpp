// Renders one module with this player, xmp and openmpt123 (linear interpolation, 44100 Hz, to
// WAV) and reports seconds of music per CPU second for each, measured in the same run.
//   quorvask-bench-player [--runs N] [--write-module PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/player/bench_module.h"
#include "player/output.h"
#include "tools/xm2wav/xm2wav_render.h"

namespace {

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs a command, returns the CPU seconds (user + system) it used, or -1 when it failed.
double RunChild(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1.0;
  return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double)usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec * 1e-6;
}

// Seconds of 16-bit stereo 44100 Hz audio in a WAV file (data chunk size), -1 if unreadable.
double WavSeconds(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  for (size_t i = 12; i + 8 <= bytes.size();) {
    const uint32_t size = bytes[i + 4] | bytes[i + 5] << 8 | bytes[i + 6] << 16 | (uint32_t)bytes[i + 7] << 24;
    if (std::memcmp(&bytes[i], "data", 4) == 0) {
      const uint64_t avail = bytes.size() - i - 8;
      return (double)(size < avail ? size : avail) / 4.0 / 44100.0;
    }
    i += 8 + size + (size & 1);
  }
  return -1;
}

struct Result {
  const char* name;
  double musicSeconds = -1;
  double cpuSeconds = -1;  // best of the runs
  double Speed() const { return cpuSeconds > 0 ? musicSeconds / cpuSeconds : 0; }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const char* writeModule = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--write-module") && i + 1 < argc) writeModule = argv[++i];
    else {
      std::fprintf(stderr, "usage: quorvask-bench-player [--runs N] [--write-module PATH]\n");
      return 2;
    }
  }
  if (runs < 1) runs = 1;
  const std::vector<uint8_t> bytes = XmWrite(BenchModule());
  if (writeModule) {
    FILE* f = std::fopen(writeModule, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) return 1;
    return 0;
  }

  char dir[] = "/tmp/quorvask-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string modulePath = std::string(dir) + "/bench.xm";
  FILE* f = std::fopen(modulePath.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  PlayerPrepareRate(44100);
  Song* song = XmLoad(bytes);
  if (!song) {
    std::fprintf(stderr, "the bench module does not load\n");
    return 1;
  }

  Result ours{"quorvask"}, xmp{"xmp"}, mpt{"openmpt123"};
  const std::string xmpOut = std::string(dir) + "/xmp.wav";
  // Interleave the players run by run so that load changes on the machine hit all of them.
  const std::string ourOut = std::string(dir) + "/quorvask.wav";
  for (int r = 0; r < runs; ++r) {
    // Like the others, render to a WAV file.
    const double t0 = ProcessCpuSeconds();
    FILE* wav = std::fopen(ourOut.c_str(), "wb");
    int64_t frames = 0;
    if (!wav || !RenderWavFile(song, -1, 44100LL * 600, 44100, wav, &frames)) return 1;
    std::fclose(wav);
    const double t = ProcessCpuSeconds() - t0;
    ours.musicSeconds = (double)frames / 44100.0;
    if (ours.cpuSeconds < 0 || t < ours.cpuSeconds) ours.cpuSeconds = t;

    double c = RunChild({"xmp", "--norc", "-q", "-i", "linear", "-f", "44100", "-d", "wav", "-o", xmpOut, modulePath});
    if (c > 0 && (xmp.cpuSeconds < 0 || c < xmp.cpuSeconds)) xmp.cpuSeconds = c;
    c = RunChild({"openmpt123", "--render", "--filter", "2", "--samplerate", "44100", "--no-float", "--quiet",
                  "--force", modulePath});
    if (c > 0 && (mpt.cpuSeconds < 0 || c < mpt.cpuSeconds)) mpt.cpuSeconds = c;
  }
  xmp.musicSeconds = WavSeconds(xmpOut);
  mpt.musicSeconds = WavSeconds(modulePath + ".wav");
  SongFree(song);

  std::printf("module: 24 channels, %zu bytes; best of %d runs each, one thread\n", bytes.size(), runs);
  std::printf("%-12s %10s %10s %14s\n", "player", "music s", "cpu s", "music s / cpu s");
  for (const Result* res : {&ours, &xmp, &mpt}) {
    if (res->cpuSeconds < 0 || res->musicSeconds < 0)
      std::printf("%-12s %10s\n", res->name, "not run");
    else
      std::printf("%-12s %10.2f %10.3f %14.1f\n", res->name, res->musicSeconds, res->cpuSeconds, res->Speed());
  }
  const double best = xmp.Speed() > mpt.Speed() ? xmp.Speed() : mpt.Speed();
  if (best > 0) std::printf("quorvask / faster of the others: %.2fx\n", ours.Speed() / best);
  std::printf("mixing CPU share at real time: %.3f%% of one core\n", ours.Speed() > 0 ? 100.0 / ours.Speed() : 0.0);
  std::string cleanup = std::string("rm -rf ") + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
