// Renders one module with this player's quorvask-xm2wav, xmp and openmpt123 (linear
// interpolation, 44100 Hz, 16-bit stereo WAV) and reports seconds of music per CPU second for each.
// Every player runs as a child process measured the same way (user + system CPU from wait4), so
// process start, module load and file output count for all of them; runs are interleaved and the
// best of N is kept for each.
//   quorvask-bench-player [--runs N] [--xm2wav PATH] [--write-module PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/player/bench_module.h"
#include "player/mixer.h"

namespace {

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

// quorvask-xm2wav beside this program.
std::string SiblingTool() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "quorvask-xm2wav";
  self[n] = 0;
  std::string path(self);
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/quorvask-xm2wav";
}

int main(int argc, char** argv) {
  int runs = 5;
  const char* writeModule = nullptr;
  std::string tool = SiblingTool();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--write-module") && i + 1 < argc) writeModule = argv[++i];
    else if (!std::strcmp(argv[i], "--xm2wav") && i + 1 < argc) tool = argv[++i];
    else {
      std::fprintf(stderr, "usage: quorvask-bench-player [--runs N] [--xm2wav PATH] [--write-module PATH]\n");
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

  Result results[3] = {{"quorvask"}, {"xmp"}, {"openmpt123"}};
  const std::string outputs[3] = {std::string(dir) + "/quorvask.wav", std::string(dir) + "/xmp.wav",
                                  modulePath + ".wav"};
  const std::vector<std::string> commands[3] = {
      {tool, modulePath, outputs[0]},
      {"xmp", "--norc", "-q", "-i", "linear", "-f", "44100", "-d", "wav", "-o", outputs[1], modulePath},
      {"openmpt123", "--render", "--filter", "2", "--samplerate", "44100", "--channels", "2", "--no-float",
       "--quiet", "--force", modulePath}};
  // Interleave the players run by run, each run starting with a different one, so that load
  // changes on the machine hit all of them alike.
  for (int r = 0; r < runs; ++r) {
    for (int k = 0; k < 3; ++k) {
      Result& res = results[(r + k) % 3];
      const double c = RunChild(commands[(r + k) % 3]);
      if (c > 0 && (res.cpuSeconds < 0 || c < res.cpuSeconds)) res.cpuSeconds = c;
    }
  }
  for (int k = 0; k < 3; ++k) results[k].musicSeconds = WavSeconds(outputs[k]);

  std::printf("module: 24 channels, %zu bytes; best of %d runs each, one thread, each player a child process\n",
              bytes.size(), runs);
  MixerPrepare(44100);
  std::printf("all at 44100 Hz, 16-bit stereo WAV, linear interpolation (xmp -i linear, openmpt123 --filter 2);\n"
              "on this processor the mixer of this tree mixes %s\n",
              MixerWideKernel ? "eight frames a pass (AVX2)" : "four frames a pass");
  std::printf("%-12s %10s %10s %16s\n", "player", "music s", "cpu s", "music s / cpu s");
  for (const Result& res : results) {
    if (res.cpuSeconds < 0 || res.musicSeconds < 0)
      std::printf("%-12s %10s\n", res.name, "not run");
    else
      std::printf("%-12s %10.2f %10.3f %16.1f\n", res.name, res.musicSeconds, res.cpuSeconds, res.Speed());
  }
  const double best = results[1].Speed() > results[2].Speed() ? results[1].Speed() : results[2].Speed();
  if (best > 0 && results[0].Speed() > 0)
    std::printf("quorvask / faster of the others: %.2fx\n", results[0].Speed() / best);
  std::string cleanup = std::string("rm -rf ") + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
