// Renders modules with this player's quorvask-xm2wav, xmp and openmpt123 (linear interpolation,
// 44100 Hz, 16-bit stereo WAV of the whole module) and reports seconds of music per CPU second.
// Every player runs as a child process measured the same way (user + system CPU from wait4), so
// process start, module load and file output count for all of them. Runs are interleaved, each
// round starting with another player, and the best of N is kept for each player and module.
//   quorvask-bench-player [--runs N] [--xm2wav PATH] [--rules ft2|show] [--write-module PATH] [--write-modules DIR] [MODULE.xm ...]
// quorvask plays by FastTracker 2's rules, as the peers do, unless --rules show chooses the show's.
// Without modules it renders a 24-channel module built in code. --write-modules writes the modules
// built in code that stand for the slowest kinds (ping-pong.xm, short-loops.xm) into DIR.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/player/bench_module.h"
#include "player/mixer.h"
#include "player/mixer_lanes.h"

namespace {

constexpr int Players = 3;
const char* const PlayerNames[Players] = {"quorvask", "xmp", "openmpt123"};

// CPU seconds a child used, user and system apart; negative when it failed.
struct Cpu {
  double user = -1, system = -1;
  double Total() const { return user + system; }
};

// Runs a command and returns the CPU time it used.
Cpu RunChild(const std::vector<std::string>& args) {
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
    return Cpu{};
  return Cpu{(double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6,
             (double)usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6};
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24 : 0;
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }

// Seconds of 16-bit stereo 44100 Hz audio in a WAV file (data chunk size), -1 if unreadable.
double WavSeconds(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  for (size_t i = 12; i + 8 <= bytes.size();) {
    const uint32_t size = Le32(bytes, i + 4);
    if (std::memcmp(&bytes[i], "data", 4) == 0) {
      const uint64_t avail = bytes.size() - i - 8;
      return (double)(size < avail ? size : avail) / 4.0 / 44100.0;
    }
    i += 8 + (size_t)size + (size & 1);
  }
  return -1;
}

// What the table says of a module: channels, frequency table, sample widths.
struct ModuleInfo {
  int channels = 0;
  bool linear = false;
  int samples8 = 0, samples16 = 0;
};

// Reads the XM header, then walks patterns and instruments to count the sample widths.
ModuleInfo Describe(const std::vector<uint8_t>& d) {
  ModuleInfo info;
  if (d.size() < 80 || std::memcmp(d.data(), "Extended Module: ", 17) != 0) return info;
  info.channels = (int)Le16(d, 68);
  info.linear = Le16(d, 74) & 1;
  const uint32_t patterns = Le16(d, 70), instruments = Le16(d, 72);
  size_t at = 60 + (size_t)Le32(d, 60);
  for (uint32_t p = 0; p < patterns && at < d.size(); ++p) at += Le32(d, at) + Le16(d, at + 7);
  for (uint32_t i = 0; i < instruments && at < d.size(); ++i) {
    const uint32_t header = Le32(d, at), count = Le16(d, at + 27);
    const uint32_t sampleHeader = count > 0 ? Le32(d, at + 29) : 0;
    size_t s = at + header, data = 0;
    for (uint32_t k = 0; k < count && s < d.size(); ++k, s += sampleHeader) {
      const uint32_t length = Le32(d, s);
      if (length > 0) ((d.size() > s + 14 && (d[s + 14] & 16)) ? info.samples16 : info.samples8) += 1;
      data += length;
    }
    at = s + data;
  }
  return info;
}

struct Run {
  std::string name;  // file name without folders
  ModuleInfo info;
  double musicSeconds[Players] = {-1, -1, -1};
  Cpu cpu[Players];  // the run with the least user + system time
  // User and total CPU summed over every run. The kernel splits a child's time into user and
  // system by the tick (4 ms here), so one run's split is rough; over all runs it evens out.
  double userSum[Players] = {0, 0, 0}, totalSum[Players] = {0, 0, 0};
  double Speed(int k) const { return cpu[k].Total() > 0 && musicSeconds[k] > 0 ? musicSeconds[k] / cpu[k].Total() : 0; }
  // The best run's user time: its total at the share of user time over all runs.
  double User(int k) const { return totalSum[k] > 0 ? cpu[k].Total() * userSum[k] / totalSum[k] : 0; }
  // The same counting the user time alone.
  double UserSpeed(int k) const { return User(k) > 0 && musicSeconds[k] > 0 ? musicSeconds[k] / User(k) : 0; }
  // quorvask's speed over the faster of the others, 0 when one did not run.
  double Ratio() const {
    const double best = Speed(1) > Speed(2) ? Speed(1) : Speed(2);
    return best > 0 && Speed(0) > 0 ? Speed(0) / best : 0;
  }
  // quorvask's speed (user + system) over the faster of the others counting their user time
  // alone: the ratio on a machine where system calls cost nothing, for the peers that make many
  // small writes; the figure that varies least from machine to machine.
  double UserRatio() const {
    const double best = UserSpeed(1) > UserSpeed(2) ? UserSpeed(1) : UserSpeed(2);
    return best > 0 && Speed(0) > 0 ? Speed(0) / best : 0;
  }
};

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

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const char* writeModule = nullptr;
  const char* writeModules = nullptr;
  std::string tool = SiblingTool();
  std::string rules = "ft2";  // the replay rules quorvask-xm2wav plays by: FastTracker 2's, as the peers
  std::vector<std::string> modules;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--write-module") && i + 1 < argc) {
      writeModule = argv[++i];
    } else if (!std::strcmp(argv[i], "--write-modules") && i + 1 < argc) {
      writeModules = argv[++i];
    } else if (!std::strcmp(argv[i], "--xm2wav") && i + 1 < argc) {
      tool = argv[++i];
    } else if (!std::strcmp(argv[i], "--rules") && i + 1 < argc &&
               (!std::strcmp(argv[i + 1], "ft2") || !std::strcmp(argv[i + 1], "show"))) {
      rules = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: quorvask-bench-player [--runs N] [--xm2wav PATH] [--rules ft2|show] [--write-module PATH] [--write-modules DIR] [MODULE.xm ...]\n");
      return 2;
    } else {
      modules.push_back(argv[i]);
    }
  }
  if (runs < 1) runs = 1;
  if (writeModule) return WriteFile(writeModule, XmWrite(BenchModule())) ? 0 : 1;
  if (writeModules) {
    const std::string dir = writeModules;
    return WriteFile(dir + "/ping-pong.xm", XmWrite(BenchPingPongModule())) &&
                   WriteFile(dir + "/short-loops.xm", XmWrite(BenchShortLoopModule()))
               ? 0
               : 1;
  }

  char dir[] = "/tmp/quorvask-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  // Each module is copied into the scratch folder: openmpt123 writes its WAV beside its input.
  std::vector<Run> table;
  std::vector<std::string> inputs;
  if (modules.empty()) {
    const std::vector<uint8_t> bytes = XmWrite(BenchModule());
    Run r;
    r.name = "built-in 24-channel module";
    r.info = Describe(bytes);
    inputs.push_back(std::string(dir) + "/m0.xm");
    if (!WriteFile(inputs.back(), bytes)) return 1;
    table.push_back(r);
  }
  for (size_t m = 0; m < modules.size(); ++m) {
    const std::vector<uint8_t> bytes = ReadFile(modules[m]);
    if (bytes.empty()) {
      std::fprintf(stderr, "quorvask-bench-player: cannot read %s\n", modules[m].c_str());
      return 1;
    }
    Run r;
    r.name = BaseName(modules[m]);
    r.info = Describe(bytes);
    inputs.push_back(std::string(dir) + "/m" + std::to_string(m) + ".xm");
    if (!WriteFile(inputs.back(), bytes)) return 1;
    table.push_back(r);
  }

  // Round by round, module by module, each start with a different player, so that load
  // changes on the machine hit all of them alike.
  const std::string out0 = std::string(dir) + "/quorvask.wav", out1 = std::string(dir) + "/xmp.wav";
  for (int r = 0; r < runs; ++r) {
    for (size_t m = 0; m < table.size(); ++m) {
      const std::string& in = inputs[m];
      const std::string outputs[Players] = {out0, out1, in + ".wav"};
      const std::vector<std::string> commands[Players] = {
          {tool, in, outputs[0], "--rules", rules},
          {"xmp", "--norc", "-q", "-i", "linear", "-f", "44100", "-d", "wav", "-o", outputs[1], in},
          {"openmpt123", "--render", "--filter", "2", "--samplerate", "44100", "--channels", "2", "--no-float",
           "--quiet", "--force", in}};
      for (int j = 0; j < Players; ++j) {
        const int k = (int)((r + m + j) % Players);
        const Cpu c = RunChild(commands[k]);
        Cpu& best = table[m].cpu[k];
        if (c.user >= 0 && c.Total() > 0 && (best.user < 0 || c.Total() < best.Total())) best = c;
        if (c.user >= 0) {
          table[m].userSum[k] += c.user;
          table[m].totalSum[k] += c.Total();
        }
        if (r == 0) table[m].musicSeconds[k] = c.user >= 0 ? WavSeconds(outputs[k]) : -1;
        std::remove(outputs[k].c_str());
      }
    }
  }

  MixerPrepare(44100);
  std::printf("best of %d runs each, one thread, each player a child process (user + system CPU);\n"
              "quorvask with %s replay rules;\n"
              "all at 44100 Hz, 16-bit stereo WAV, linear interpolation (xmp -i linear, openmpt123 --filter 2);\n"
              "on this processor the mixer of this tree mixes %s\n",
              runs, rules == "ft2" ? "FastTracker 2's" : "the show's", MixerLanes == MixerLanes16 ? "sixteen frames a pass (AVX-512) at steps below one sample a frame and for\n"
                                                   "pieces of sixteen frames or more below four (ramps: below one only), else eight (AVX2)"
                  : MixerLanes == MixerLanes8 ? "eight frames a pass (AVX2)" : "four frames a pass");
  std::printf("\n| module | channels | table | samples | music s | quorvask | xmp | openmpt123 | ratio | ratio to user |\n");
  std::printf("|---|---:|---|---|---:|---:|---:|---:|---:|---:|\n");
  double logSum = 0, lowest = 0, userLogSum = 0, userLowest = 0;
  int rated = 0;
  for (const Run& r : table) {
    char samples[32];
    std::snprintf(samples, sizeof samples, "%s%s%s", r.info.samples8 ? "8" : "",
                  r.info.samples8 && r.info.samples16 ? "+" : "", r.info.samples16 ? "16" : "");
    std::printf("| %s | %d | %s | %s-bit | %.1f |", r.name.c_str(), r.info.channels,
                r.info.linear ? "linear" : "Amiga", samples, r.musicSeconds[0]);
    for (int k = 0; k < Players; ++k) {
      if (r.Speed(k) > 0)
        std::printf(" %.0f (%.0f + %.0f ms) |", r.Speed(k), r.User(k) * 1e3, (r.cpu[k].Total() - r.User(k)) * 1e3);
      else
        std::printf(" not run |");
    }
    if (r.Ratio() > 0) {
      std::printf(" %.2fx | %.2fx |\n", r.Ratio(), r.UserRatio());
      logSum += std::log(r.Ratio());
      lowest = rated == 0 || r.Ratio() < lowest ? r.Ratio() : lowest;
      userLogSum += std::log(r.UserRatio());
      userLowest = rated == 0 || r.UserRatio() < userLowest ? r.UserRatio() : userLowest;
      rated += 1;
    } else {
      std::printf(" - | - |\n");
    }
  }
  std::printf("\nplayer columns: seconds of music per CPU second (user + system), then the user and system\n"
              "CPU time of that run (split at the share of user time over all runs: the kernel splits\n"
              "by the tick); ratio: quorvask over the faster of the others; ratio to user: the same\n"
              "against the others' user time alone (what the ratio would be where system calls cost nothing:\n"
              "xmp writes its output in many small pieces, so its system time varies most between machines)\n");
  if (rated > 0) {
    std::printf("geometric mean of the ratios: %.2fx over %d modules; lowest %.2fx\n", std::exp(logSum / rated), rated,
                lowest);
    std::printf("geometric mean of the ratios to user time: %.2fx; lowest %.2fx\n", std::exp(userLogSum / rated),
                userLowest);
    std::printf("figures\tplayer\truns=%d\tmodules=%d\tratio=%.2f\tlowest=%.2f\tuser_ratio=%.2f\tuser_lowest=%.2f\n",
                runs, rated, std::exp(logSum / rated), lowest, std::exp(userLogSum / rated), userLowest);
  }
  std::string cleanup = std::string("rm -rf ") + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
