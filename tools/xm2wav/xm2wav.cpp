// quorvask-xm2wav: renders XM modules offline to WAV files, one or many, whole or in part, and
// tells what a module holds.
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fault/fault.h"
#include "platform/offline/whole_file.h"
#include "player/heap.h"
#include "player/output.h"
#include "quorvask_version.h"
#include "tools/xm2wav/module_bytes.h"
#include "tools/xm2wav/xm2wav_info.h"
#include "tools/xm2wav/xm2wav_render.h"

namespace {

// Goes into plan.maxFrames at the end of ParseOptions, so the cap grows with the rate, counted in
// frames rather than seconds.
constexpr double MaxDefaultSeconds = 3600.0;  // a song that never repeats stops here

// Printed alone on standard output for --help, and after the message on standard error by Usage.
const char UsageText[] =
    "usage: quorvask-xm2wav [options] IN.xm OUT.wav\n"
    "       quorvask-xm2wav [options] -o DIR IN.xm...   (writes DIR/IN.wav for each)\n"
    "       quorvask-xm2wav [options] --info IN.xm\n"
    "  renders XM modules to WAV files: stereo, 16-bit PCM at 44100 Hz unless asked otherwise;\n"
    "  IN may be - for standard input, OUT - for standard output\n"
    "  --rate HZ      frames a second, 8000 to 192000 (default 44100)\n"
    "  --format F     s16 (16-bit, the default), s24 (24-bit) or f32 (32-bit float)\n"
    "  --loops N      play the song N times through (default 1), 1 to 100\n"
    "  --fade S       fade the last S seconds out\n"
    "  --start T      begin at T: seconds, or ORDER:ROW (where that row is first played)\n"
    "  --end T        end at T, as --start; without it, where the song ends\n"
    "  --seconds S    S seconds from the start (above 0, at most 24347 at 44100 Hz in 16-bit, the most\n"
    "                 a WAV file holds); without it or --end, the song's passes, at most an hour\n"
    "  --rules R      the replay rules: ft2 (FastTracker 2's, the default) or show (the show's own)\n"
    "  --stems DIR    also one WAV per channel, DIR/01.wav ..., which add up to the mix\n"
    "  --info         what the module holds, as JSON on standard output: names, numbers and the\n"
    "                 length a render with these options writes; nothing is rendered\n"
    "  -o DIR         many modules, each to DIR/NAME.wav\n"
    "  --jobs N       with -o, at most N at once (default: the processors this process may use)\n"
    "  --version      the program's version\n"
    "  --help, -h     this text\n"
    "exit codes: 0 written; 1 an IN cannot be read or loaded, or an output cannot be written (no\n"
    "output is left behind then; with -o, the others are written and the ones that were not are\n"
    "named); 2 a mistake on the command line\n";

// Every command-line mistake returns through here, so each one gives exit code 2.
int Usage(const char* message) {
  std::fprintf(stderr, "quorvask-xm2wav: %s\n%s", message, UsageText);
  return 2;
}

// The player's allocations, noting a failure so that the message can say what went wrong.
bool OutOfMemory = false;
// Installed as PlayerCalloc by LoadModule; with QV_FAULT_INJECTION defined, allocations go through
// FaultCalloc instead, so that failures can be provoked.
void* ToolCalloc(size_t count, size_t size) {
#ifdef QV_FAULT_INJECTION
  void* block = FaultCalloc(count, size);
#else
  void* block = std::calloc(count, size);
#endif
  if (!block) OutOfMemory = true;
  return block;
}

// Filled by ParseOptions; inputs keeps every non-option argument in order; jobs 0 leaves the count
// to ProcessorsToUse; an empty outDir selects the IN OUT form, and an empty stemsDir means no
// stems.
struct Options {
  std::vector<std::string> inputs;  // with the two-argument form, IN and OUT
  RenderPlan plan;
  SongRules rules = SongRulesFt2;
  std::string outDir;
  std::string stemsDir;
  bool info = false;
  int32_t jobs = 0;
};

// The monotonic clock, so the one-second progress thresholds are not thrown off by changes to the
// wall clock.
double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// The progress line on a terminal, once a render has taken a second.
bool ProgressWanted = true;  // off in the children of a many-file run
const char* ProgressName = "";
double ProgressStart = 0.0;
bool ProgressShown = false;
// Installed as RenderProgress only for a terminal; written and total are frames, divided by
// OutputRate for seconds: 441000 of 882000 at 44100 shows "10.0 of 20.0 s (50%)". A total of 0 or
// less shows the elapsed seconds alone; \r returns to the line's start and \033[K erases what a
// longer earlier line left.
void ShowProgress(int64_t written, int64_t total) {
  if (Seconds() - ProgressStart < 1.0) return;
  const double rate = (double)OutputRate;
  if (total > 0)
    std::fprintf(stderr, "\r%s: %.1f of %.1f s (%d%%)\033[K", ProgressName, (double)written / rate, (double)total / rate,
                 (int)(100 * written / total));
  else
    std::fprintf(stderr, "\r%s: %.1f s\033[K", ProgressName, (double)written / rate);
  ProgressShown = true;
}
// Clears the line only if one was drawn, so the next message starts at the left edge.
void EndProgress() {
  if (ProgressShown) std::fputs("\r\033[K", stderr);
  ProgressShown = false;
}

// The whole text must be the number: "12abc" and "" fail on the end pointer, and "inf" and "nan"
// fail the finiteness test.
bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*value);
}

// errno is cleared first so that an out-of-range strtol (ERANGE) is caught; base 10 reads "010" as
// ten.
bool ParseWhole(const char* text, int32_t lowest, int32_t highest, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < lowest || v > highest) return false;
  *value = (int32_t)v;
  return true;
}

// Seconds (0 or more), or ORDER:ROW.
bool ParsePlace(const char* text, SongPlace* place) {
  // A colon selects ORDER:ROW: "3:16" gives order 3 and row 16, each 0 to 255; the part before the
  // colon is copied out because ParseWhole needs its text to end where the number does.
  const char* colon = std::strchr(text, ':');
  if (colon != nullptr) {
    const std::string order(text, colon);
    place->kind = SongPlace::Row;
    return ParseWhole(order.c_str(), 0, 255, &place->order) && ParseWhole(colon + 1, 0, 255, &place->row);
  }
  place->kind = SongPlace::Seconds;
  return ParseNumber(text, &place->seconds) && place->seconds >= 0.0 && place->seconds < 1e7;
}

// Parses the command line; -1 to go on, otherwise the exit code.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // Takes the next argument as the option's value and advances i past it; false when the option
    // is the last argument.
    auto value = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    // --help and --version answer at once with exit code 0; the arguments after them are never
    // read.
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(UsageText, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::puts("quorvask-xm2wav " QV_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--seconds") == 0) {
      if (!value(&v)) return Usage("--seconds needs a value");
      if (!ParseNumber(v, &o->plan.seconds) || !(o->plan.seconds > 0.0) || o->plan.seconds > 1e7)
        return Usage("--seconds takes a number of seconds above 0 and at most 24347 (the most a WAV file holds)");
    } else if (std::strcmp(a, "--rules") == 0) {
      if (!value(&v)) return Usage("--rules needs a value");
      if (std::strcmp(v, "ft2") == 0) o->rules = SongRulesFt2;
      else if (std::strcmp(v, "show") == 0) o->rules = SongRulesShow;
      else return Usage("--rules takes ft2 or show");
    } else if (std::strcmp(a, "--rate") == 0) {
      if (!value(&v) || !ParseWhole(v, 8000, 192000, &o->plan.rate)) return Usage("--rate takes 8000 to 192000");
    } else if (std::strcmp(a, "--format") == 0) {
      if (!value(&v)) return Usage("--format needs a value");
      if (std::strcmp(v, "s16") == 0) o->plan.format = WavS16;
      else if (std::strcmp(v, "s24") == 0) o->plan.format = WavS24;
      else if (std::strcmp(v, "f32") == 0) o->plan.format = WavF32;
      else return Usage("--format takes s16, s24 or f32");
    } else if (std::strcmp(a, "--loops") == 0) {
      if (!value(&v) || !ParseWhole(v, 1, 100, &o->plan.loops)) return Usage("--loops takes 1 to 100");
    } else if (std::strcmp(a, "--fade") == 0) {
      if (!value(&v) || !ParseNumber(v, &o->plan.fade) || o->plan.fade < 0.0 || o->plan.fade > 1e5)
        return Usage("--fade takes seconds, 0 or more");
    } else if (std::strcmp(a, "--start") == 0 || std::strcmp(a, "--end") == 0) {
      // The third character tells "--start" from "--end".
      SongPlace* place = a[2] == 's' ? &o->plan.start : &o->plan.end;
      if (!value(&v) || !ParsePlace(v, place))
        return Usage(a[2] == 's' ? "--start takes seconds or ORDER:ROW (0 to 255 each)"
                                 : "--end takes seconds or ORDER:ROW (0 to 255 each)");
    } else if (std::strcmp(a, "--stems") == 0) {
      if (!value(&v) || *v == '\0') return Usage("--stems needs a folder");
      o->stemsDir = v;
    } else if (std::strcmp(a, "--info") == 0) {
      o->info = true;
    } else if (std::strcmp(a, "-o") == 0) {
      if (!value(&v) || *v == '\0') return Usage("-o needs a folder");
      o->outDir = v;
    } else if (std::strcmp(a, "--jobs") == 0) {
      if (!value(&v) || !ParseWhole(v, 1, 1024, &o->jobs)) return Usage("--jobs takes 1 to 1024");
    } else if (a[0] == '-' && a[1] != '\0') {
      return Usage("unknown option");
    } else {
      o->inputs.push_back(a);
    }
  }
  // These checks come after the loop, so options may be given in any order.
  if (o->plan.end.kind != SongPlace::None && o->plan.seconds > 0.0) return Usage("--end and --seconds: one or the other");
  if (o->info) {
    if (o->inputs.size() != 1 || !o->outDir.empty() || !o->stemsDir.empty())
      return Usage("--info takes one input and no output");
  } else if (!o->outDir.empty()) {
    if (o->inputs.empty()) return Usage("-o needs input files");
    if (!o->stemsDir.empty() && o->inputs.size() > 1) return Usage("--stems takes one input");
  } else if (o->inputs.size() < 2) {
    return Usage("an input and an output file are needed");
  } else if (o->inputs.size() > 2) {
    return Usage("too many arguments");
  }
  // Rounded as RenderOne rounds span.end, so a value passing here passes there: for s16
  // WavFramesMax is (4294967295 - 36) / 4 = 1073741814 frames, 24347.88 s at 44100 Hz.
  if (o->plan.seconds > 0.0 && o->plan.seconds * o->plan.rate + 0.5 >= (double)WavFramesMax(o->plan.format) + 1)
    return Usage("--seconds takes a number of seconds above 0 and at most 24347 (the most a WAV file holds)");
  // At 44100 Hz, 3600 s gives 158,760,000 frames.
  o->plan.maxFrames = (int64_t)(MaxDefaultSeconds * o->plan.rate);
  return -1;
}

// Loads IN; null after saying why.
Song* LoadModule(const std::string& in, std::vector<uint8_t>* bytes) {
  // The bytes stay with the caller because --info reads the names from them.
  if (!ReadModuleBytes(in, bytes)) {
    std::fprintf(stderr, "quorvask-xm2wav: cannot read %s\n", in.c_str());
    return nullptr;
  }
  // Set before SongLoad, so a failed allocation during the load sets OutOfMemory and the message
  // below can tell memory from format.
  PlayerCalloc = ToolCalloc;
  InstallModuleStream();
  Song* song = SongLoad(bytes, nullptr);
  if (song == nullptr) {
    if (OutOfMemory)
      std::fprintf(stderr, "quorvask-xm2wav: not enough memory to load %s\n", in.c_str());
    else
      std::fprintf(stderr, "quorvask-xm2wav: %s is not an XM module this player can load\n", in.c_str());
  }
  return song;
}

// An error of 0 is shown as EIO, so the message never ends in "Success"; always exit code 1.
int CannotWrite(const std::string& out, int error) {
  std::fprintf(stderr, "quorvask-xm2wav: cannot write %s: %s\n", out.c_str(), std::strerror(error ? error : EIO));
  return 1;
}

// One output file, opened under its part name.
struct OpenOutput {
  // Holds the final path and its part file; committed or discarded once the render ends.
  WholeFile whole;
  // Null until Open succeeds; the cleanup after a failed open skips null ones.
  FILE* file = nullptr;
};

// On failure the descriptor is closed if fdopen alone failed, and the part is discarded; errno is
// saved across both so that the caller reports the first error.
bool Open(OpenOutput* out, const std::string& path, bool buffered) {
  out->whole = WholeFileFor(path);
  const int fd = WholeFileOpen(&out->whole);
  out->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out->file == nullptr) {
    const int error = errno;
    if (fd >= 0) close(fd);
    WholeFileDiscard(&out->whole);
    errno = error;
    return false;
  }
  // The plain render hands on runs of the whole ring, written straight from it; a buffer would
  // only copy them. The others write a block at a time.
  if (!buffered) std::setvbuf(out->file, nullptr, _IONBF, 0);
  return true;
}

// Renders IN to OUT (and the stems); the exit code, after saying what went wrong.
int RenderOne(const Options& o, const std::string& in, const std::string& out) {
  std::vector<uint8_t> bytes;
  PlayerPrepareRate(o.plan.rate);
  Song* song = LoadModule(in, &bytes);
  if (song == nullptr) return 1;
  // Set before the span is found or anything is rendered, so both follow the chosen rules.
  song->rules = o.rules;

  // --info finds the span a render would cover but opens no output; out is not used.
  if (o.info) {
    SongSpan span;
    std::string error;
    if (!SongSpanOf(song, o.plan, &span, &error)) {
      std::fprintf(stderr, "quorvask-xm2wav: %s: %s\n", in.c_str(), error.c_str());
      SongFree(song);
      return 1;
    }
    std::fputs(SongInfoJson(song, bytes, o.plan, span).c_str(), stdout);
    SongFree(song);
    return 0;
  }

  const bool stems = !o.stemsDir.empty();
  const bool plain = RenderPlanIsPlain(o.plan, stems);
  SongSpan span;
  std::string reason;
  // SongSpanOf runs only when the plan is not plain and RenderPlanNeedsSpan says so; otherwise the
  // span is built here without it.
  if (!plain && RenderPlanNeedsSpan(o.plan)) {
    if (!SongSpanOf(song, o.plan, &span, &reason)) {
      std::fprintf(stderr, "quorvask-xm2wav: %s: %s\n", in.c_str(), reason.c_str());
      SongFree(song);
      return 1;
    }
  } else {
    // From the beginning to the end asked for, or (-1) to the song's end as the render finds it.
    span.start = 0;
    // --end 90 at 44100 Hz gives 3969000; --seconds 2.5 at 48000 Hz gives 120000; neither gives
    // -1.
    span.end = o.plan.end.kind == SongPlace::Seconds ? (int64_t)std::llround(o.plan.end.seconds * o.plan.rate)
               : o.plan.seconds > 0.0                ? (int64_t)(o.plan.seconds * o.plan.rate + 0.5)
                                                     : -1;
    // -1 passes both tests; 0 comes from --end 0 or an end that rounds to 0, such as --end
    // 0.00001.
    if (span.end == 0 || span.end > WavFramesMax(o.plan.format)) {
      std::fprintf(stderr, "quorvask-xm2wav: %s: %s\n", in.c_str(),
                   span.end == 0 ? "nothing to render: the end is at the start" : "longer than a WAV file of that format holds");
      SongFree(song);
      return 1;
    }
  }
  // Written under OUT.part and renamed once whole: OUT is never a cut-off file. A FIFO or a device
  // given by name (/dev/full, /dev/stdout) is written as it is.
  std::vector<OpenOutput> outputs(1 + (stems ? (size_t)song->channelCount : 0));
  // The mix is buffered unless the render is plain; the stems are always buffered.
  bool opened = Open(&outputs[0], out, !plain);
  std::string failedPath = opened ? "" : out;
  // The stems folder is made only once the mix has opened.
  if (opened && stems && !MakeFolder(o.stemsDir)) {
    opened = false;
    failedPath = o.stemsDir;
  }
  // Channel c is written to DIR/0c.wav under two digits: 1 gives "/01.wav", 12 gives "/12.wav";
  // the loop stops at the first failure.
  for (size_t c = 1; opened && c < outputs.size(); ++c) {
    char name[32];
    std::snprintf(name, sizeof name, "/%02zu.wav", c);
    if (!Open(&outputs[c], o.stemsDir + name, true)) {
      opened = false;
      failedPath = o.stemsDir + name;
    }
  }
  if (!opened) {
    // Taken before fclose, which may change errno.
    const int error = errno;
    // Each output opened so far is closed and its part discarded, so a failed open leaves nothing
    // behind.
    for (OpenOutput& output : outputs) {
      if (output.file == nullptr) continue;
      std::fclose(output.file);
      WholeFileDiscard(&output.whole);
    }
    SongFree(song);
    return CannotWrite(failedPath, error);
  }

  // Points into in, which outlives the render.
  ProgressName = in.c_str();
  ProgressStart = Seconds();
  RenderProgress = ProgressWanted && isatty(2) ? ShowProgress : nullptr;
  int64_t frames = 0;
  // Cleared so that errno afterwards reflects the render; if nothing set it, CannotWrite shows
  // EIO.
  errno = 0;
  bool ok;
  if (plain) {
    ok = RenderWavFile(song, span.end, o.plan.maxFrames, o.plan.rate, outputs[0].file, &frames, o.plan.loops);
  } else {
    std::vector<FILE*> stemFiles;
    for (size_t c = 1; c < outputs.size(); ++c) stemFiles.push_back(outputs[c].file);
    ok = RenderWavFiles(song, o.plan, span, outputs[0].file, stemFiles.data(), (int32_t)stemFiles.size(), &frames);
  }
  // Clears the progress line before any message is printed.
  EndProgress();
  int error = errno;
  SongFree(song);
  for (OpenOutput& output : outputs) {
    // Every file is closed even after a failure; only the first error is kept. A close can fail
    // while flushing, as on a full disk.
    if (std::fclose(output.file) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  // Committed from the last stem down to the mix, stopping at the first failure, so the mix is
  // renamed into place only after every stem is.
  for (size_t c = outputs.size(); ok && c-- > 0;) {
    if (!WholeFileCommit(outputs[c].whole)) {
      ok = false;
      error = errno;
      failedPath = outputs[c].whole.path;
    }
  }
  if (!ok) {
    // WholeFileDiscard is called for every output once anything has failed.
    for (OpenOutput& output : outputs) WholeFileDiscard(&output.whole);
    // A memory failure is reported before any write error.
    if (OutOfMemory) {
      std::fprintf(stderr, "quorvask-xm2wav: not enough memory to render %s\n", in.c_str());
      return 1;
    }
    // An empty failedPath means the render or a close failed, which is reported against OUT.
    return CannotWrite(failedPath.empty() ? out : failedPath, error);
  }
  // Into a stream (perhaps this very standard output) the line would be read as sound.
  std::fprintf(outputs[0].whole.stream ? stderr : stdout, "%s: %.2f s\n", out.c_str(), (double)frames / o.plan.rate);
  return 0;
}

// DIR/NAME.wav for IN: its file name without the folders and the last extension.
std::string OutputFor(const std::string& dir, const std::string& in) {
  // "songs/intro.mod.xm" becomes DIR/intro.mod.wav; a name without '/' is kept whole, because npos
  // + 1 wraps to 0; ".hidden" keeps its leading dot; "-" becomes stdin.wav.
  std::string name = in == "-" ? "stdin" : in.substr(in.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return dir + "/" + name + ".wav";
}

// The affinity mask comes first, so a process limited to fewer processors starts fewer jobs; then
// the online count, then 1.
int ProcessorsToUse() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

// Each input in a child process of its own (the player's state is the process's), up to `jobs`
// at once; every one is tried whatever the others do.
int RenderMany(const Options& o) {
  // The folder is made once, before any child is forked.
  if (!MakeFolder(o.outDir)) return CannotWrite(o.outDir, errno);
  const int jobs = o.jobs > 0 ? o.jobs : ProcessorsToUse();
  std::vector<pid_t> running;
  std::vector<size_t> runningInput;
  // One flag per input, set for duplicates, failed forks and failed children; the summary is built
  // from it.
  std::vector<bool> failed(o.inputs.size(), false);
  const bool terminal = isatty(2);
  const double start = Seconds();
  size_t next = 0, finished = 0;
  // Two inputs of one name (a/x.xm, b/x.xm) would write one file: the later ones are not rendered.
  std::vector<std::string> outputs;
  // Each input is compared with every earlier one; the failed[k] test stops a name matching
  // several earlier ones from being counted twice: with a/x.xm, b/x.xm and c/x.xm, b and c are
  // each flagged once.
  for (size_t k = 0; k < o.inputs.size(); ++k) {
    outputs.push_back(OutputFor(o.outDir, o.inputs[k]));
    for (size_t j = 0; j < k; ++j) {
      if (outputs[j] != outputs[k] || failed[k]) continue;
      std::fprintf(stderr, "quorvask-xm2wav: %s: %s is %s's output already\n", o.inputs[k].c_str(), outputs[k].c_str(),
                   o.inputs[j].c_str());
      failed[k] = true;
      ++finished;
    }
  }
  // Flushed before forking, so that text still buffered is not written again by each child.
  std::fflush(stdout);
  while (next < o.inputs.size() || !running.empty()) {
    while (next < o.inputs.size() && (int)running.size() < jobs) {
      if (failed[next]) {
        ++next;
        continue;
      }
      const pid_t child = fork();
      // The child renders its one input and leaves with 0 or 1, which the parent reads through
      // waitpid.
      if (child == 0) {
        // A progress line from each child would tangle; the parent counts files instead.
        ProgressWanted = false;
        _exit(RenderOne(o, o.inputs[next], outputs[next]) == 0 ? 0 : 1);
      }
      // An input whose fork failed is marked failed and not tried again; the loop moves on to the
      // next.
      if (child < 0) {
        failed[next] = true;
        std::fprintf(stderr, "quorvask-xm2wav: cannot start a process for %s: %s\n", o.inputs[next].c_str(),
                     std::strerror(errno));
      } else {
        running.push_back(child);
        runningInput.push_back(next);
      }
      ++next;
    }
    // Nothing is running when every remaining input was skipped; continue re-tests the outer
    // condition, which then ends.
    if (running.empty()) continue;
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    if (done < 0) {
      // A wait interrupted by a signal is retried; any other error ends the loop.
      if (errno == EINTR) continue;
      break;
    }
    for (size_t k = 0; k < running.size(); ++k) {
      if (running[k] != done) continue;
      // A child killed by a signal counts as failed, as does one exiting nonzero.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed[runningInput[k]] = true;
      running.erase(running.begin() + (long)k);
      runningInput.erase(runningInput.begin() + (long)k);
      break;
    }
    ++finished;
    // The count is shown only on a terminal, after a second, and not once the last input has
    // finished.
    if (terminal && Seconds() - start >= 1.0 && finished < o.inputs.size())
      std::fprintf(stderr, "\rquorvask-xm2wav: %zu of %zu done\033[K", finished, o.inputs.size());
  }
  if (terminal && Seconds() - start >= 1.0) std::fputs("\r\033[K", stderr);
  // In the order given, whichever finished first.
  std::string list;
  size_t failures = 0;
  // The failures are listed in the order the inputs were given.
  for (size_t k = 0; k < failed.size(); ++k) {
    if (!failed[k]) continue;
    list += (list.empty() ? "" : ", ") + o.inputs[k];
    ++failures;
  }
  if (failures == 0) return 0;
  std::fprintf(stderr, "quorvask-xm2wav: %zu of %zu not written: %s\n", failures, o.inputs.size(), list.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int parsed = ParseOptions(argc, argv, &o);
  if (parsed >= 0) return parsed;
  if (o.info) return RenderOne(o, o.inputs[0], "");
  if (!o.outDir.empty()) return RenderMany(o);
  return RenderOne(o, o.inputs[0], o.inputs[1]);
}
