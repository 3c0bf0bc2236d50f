// quorvask-play: plays XM modules through the sound device, as the show plays its music, with one
// line of what plays and a few keys on a terminal.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/output.h"
#include "player/song.h"
#include "quorvask_version.h"
#include "tools/xm2wav/module_bytes.h"
#include "tools/xm2wav/xm2wav_render.h"

// One rate for the device, the render plan and every frames-to-seconds conversion.
constexpr int32_t Rate = 44100;

// The sound backend says why a device could not be had in words for the show's setup window;
// here the reason alone is the line.
void SdlReport(const char* text) {
  // Keeps the text through the ")" before ". ", so "No device (busy). Try..." prints "No device
  // (busy)". Without that marker, the whole text is printed.
  const char* end = std::strstr(text, "). ");
  const int length = end != nullptr ? (int)(end - text) + 1 : (int)std::strlen(text);
  std::fprintf(stderr, "quorvask-play: %.*s\n", length, text);
}

namespace {

const char UsageText[] =
    "usage: quorvask-play [options] IN.xm...\n"
    "  plays XM modules in turn through the sound device\n"
    "  --loops N     play each song N times through (default 1), 1 to 100\n"
    "  --rules R     the replay rules: ft2 (FastTracker 2's, the default) or show (the show's own)\n"
    "  --version     the program's version\n"
    "  --help, -h    this text\n"
    "keys on a terminal: space pauses and goes on, left and right one order back or on, n the\n"
    "next file, q quits\n"
    "exit codes: 0 played; 1 no sound device, or a file that cannot be read or loaded; 2 a mistake\n"
    "on the command line\n";

// Returns 2, the exit code for command-line mistakes.
int Usage(const char* message) {
  std::fprintf(stderr, "quorvask-play: %s\n%s", message, UsageText);
  return 2;
}

// A monotonic clock, so changes to the wall clock do not move the time heard.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// The terminal in single keys without echo while playing, as it was afterwards.
termios Saved;
// True only while Saved holds settings to restore, which makes RestoreTerminal harmless to call
// again from atexit, a signal and the end of main.
bool Raw = false;
void RestoreTerminal() {
  if (Raw) tcsetattr(0, TCSANOW, &Saved);
  Raw = false;
}
// 130 is the shell's usual status for an interrupt, and it is used for SIGTERM too.
void EndOnSignal(int) {
  RestoreTerminal();
  _exit(130);
}
// Non-canonical mode without echo, with VMIN and VTIME at 0, so read returns at once with whatever
// keys are waiting. If either call fails, the terminal is left as it was and Raw stays false.
void RawTerminal() {
  if (tcgetattr(0, &Saved) != 0) return;
  termios raw = Saved;
  raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) != 0) return;
  Raw = true;
  std::atexit(RestoreTerminal);
  signal(SIGINT, EndOnSignal);
  signal(SIGTERM, EndOnSignal);
}

enum Key { KeyNone, KeyPause, KeyBack, KeyOn, KeyNext, KeyQuit };

// The next key pressed within `ms`, if any.
Key ReadKey(int ms) {
  pollfd in = {0, POLLIN, 0};
  if (poll(&in, 1, ms) <= 0) return KeyNone;
  char c[8];
  const ssize_t n = read(0, c, sizeof c);
  if (n <= 0) return KeyNone;
  if (c[0] == ' ') return KeyPause;
  if (c[0] == 'q' || c[0] == 'Q') return KeyQuit;
  if (c[0] == 'n' || c[0] == 'N') return KeyNext;
  // Arrow keys arrive as ESC [ D and ESC [ C; reading up to 8 bytes takes the whole sequence in
  // one call. Only the first key of a read counts.
  if (n >= 3 && c[0] == 27 && c[1] == '[') return c[2] == 'D' ? KeyBack : c[2] == 'C' ? KeyOn : KeyNone;
  return KeyNone;
}

// Bytes 17 to 36 hold the 20-byte module name, and anything unprintable becomes '?'. With no
// title, the part after the last '/' is used; find_last_of gives npos there, so npos + 1 wraps to
// 0 and the whole path is used.
std::string Title(const std::vector<uint8_t>& bytes, const std::string& path) {
  std::string title;
  for (size_t i = 17; i < 37 && i < bytes.size() && bytes[i] != 0; ++i)
    title += bytes[i] >= 32 && bytes[i] < 127 ? (char)bytes[i] : '?';
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title.empty() ? path.substr(path.find_last_of('/') + 1) : title;
}

// Where a row first starts, in seconds from the song's beginning; 0 when never.
double SecondsTo(Song* song, const RenderPlan& plan, int32_t order) {
  // Ending the copied plan at row 0 of the order makes the span's end the frame count up to that
  // row.
  RenderPlan to = plan;
  to.end.kind = SongPlace::Row;
  to.end.order = order;
  to.end.row = 0;
  SongSpan span;
  std::string error;
  return SongSpanOf(song, to, &span, &error) ? (double)span.end / Rate : 0.0;
}

enum Outcome { Played, Skipped, Quit, Failed };

Outcome PlayOne(const std::string& path, const RenderPlan& plan, SongRules rules, bool keys, bool line) {
  std::vector<uint8_t> bytes;
  if (!ReadModuleBytes(path, &bytes)) {
    std::fprintf(stderr, "quorvask-play: cannot read %s\n", path.c_str());
    return Failed;
  }
  Song* song = SongLoad(&bytes, nullptr);
  if (song == nullptr) {
    std::fprintf(stderr, "quorvask-play: %s is not an XM module this player can load\n", path.c_str());
    return Failed;
  }
  song->rules = rules;
  SongSpan span;
  std::string error;
  // When the span cannot be found, length is 0 and the loop below ends at its first check.
  const double length = SongSpanOf(song, plan, &span, &error) ? (double)span.end / Rate : 0.0;
  const std::string title = Title(bytes, path);
  if (!SongPlay(song)) {
    std::fprintf(stderr, "quorvask-play: the sound device would not play %s\n", path.c_str());
    SongFree(song);
    return Failed;
  }
  // The time heard: the clock since the last start, from where that start was in the song.
  double startedAt = Now(), from = 0.0;
  bool paused = false;
  int32_t pausedOrder = 0, pausedRow = 0;
  Outcome outcome = Played;
  for (;;) {
    // While paused the time is frozen at from.
    const double heard = paused ? from : from + (Now() - startedAt);
    if (!paused && heard >= length) break;
    const int32_t order = paused ? pausedOrder : SongGetOrder(song);
    const int32_t row = paused ? pausedRow : SongGetRow(song);
    if (line) {
      std::printf("\r%s  %d:%02d / %d:%02d  order %d row %d%s\033[K", title.c_str(), (int)heard / 60, (int)heard % 60,
                  (int)length / 60, (int)length % 60, order, row, paused ? "  (paused)" : "");
      std::fflush(stdout);
    }
    // Without keys, a 100 ms sleep keeps the loop at the same pace.
    const Key key = keys ? ReadKey(100) : (usleep(100000), KeyNone);
    if (key == KeyQuit || key == KeyNext) {
      outcome = key == KeyQuit ? Quit : Skipped;
      break;
    }
    if (key == KeyPause) {
      if (!paused) {
        // Stopped, and started again from the row it was at: the notes then sounding do not
        // sound on until played again.
        pausedOrder = order;
        pausedRow = row;
        from = heard;
        SongStop(song);
        paused = true;
      } else {
        // A failed restart leaves paused true, which ends the file as Failed.
        paused = !SongPlayFrom(song, pausedOrder, pausedRow);
        startedAt = Now();
        if (paused) {
          outcome = Failed;
          break;
        }
      }
    } else if (key == KeyBack || key == KeyOn) {
      // The target order is clamped to 0 to songLength - 1, and the clock resumes from that
      // order's start time.
      int32_t to = order + (key == KeyOn ? 1 : -1);
      if (to < 0) to = 0;
      if (to >= song->songLength) to = song->songLength - 1;
      from = to == 0 ? 0.0 : SecondsTo(song, plan, to);
      if (!SongPlayFrom(song, to, 0)) {
        outcome = Failed;
        break;
      }
      paused = false;
      startedAt = Now();
    }
  }
  if (line) std::printf("\r\033[K");
  // Without a status line, each file gets one plain line once it ends.
  if (!line && outcome != Failed) std::printf("%s: %s\n", path.c_str(), title.c_str());
  std::fflush(stdout);
  SongFree(song);
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  RenderPlan plan;
  SongRules rules = SongRulesFt2;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      std::fputs(UsageText, stdout);
      return 0;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::puts("quorvask-play " QV_VERSION);
      return 0;
    }
    if (std::strcmp(a, "--loops") == 0) {
      char* end = nullptr;
      // A missing value leaves end null, and an empty one gives n = 0; both are rejected.
      const long n = i + 1 < argc ? std::strtol(argv[++i], &end, 10) : 0;
      if (end == nullptr || *end != '\0' || n < 1 || n > 100) return Usage("--loops takes 1 to 100");
      plan.loops = (int32_t)n;
    } else if (std::strcmp(a, "--rules") == 0) {
      // A missing value is "", which matches neither rule set.
      const char* v = i + 1 < argc ? argv[++i] : "";
      if (std::strcmp(v, "ft2") == 0) rules = SongRulesFt2;
      else if (std::strcmp(v, "show") == 0) rules = SongRulesShow;
      else return Usage("--rules takes ft2 or show");
    } else if (a[0] == '-' && a[1] != '\0') {
      return Usage("unknown option");
    } else {
      // A lone "-" lands here and is read from standard input.
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) return Usage("a module to play is needed");
  plan.rate = Rate;
  // One hour of frames at 44100 per second: 158,760,000.
  plan.maxFrames = (int64_t)Rate * 3600;
  // SongLoad is given the vector's address as its name and reads it through these memory
  // callbacks.
  InstallModuleStream();
  // SDL would otherwise take SIGINT and SIGTERM for events that nothing here reads.
  setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
  if (!PlayerOpenOutput(Rate, 16)) return 1;  // the backend has said why, in one line
  // Keys are read only from a terminal, and the status line is drawn only on one.
  const bool keys = isatty(0) != 0;
  const bool line = isatty(1) != 0;
  if (keys) RawTerminal();
  bool failed = false;
  for (const std::string& path : inputs) {
    const Outcome outcome = PlayOne(path, plan, rules, keys, line);
    // A failed file does not stop the rest, but it makes the exit code 1.
    if (outcome == Failed) failed = true;
    if (outcome == Quit) break;
  }
  PlayerCloseOutput();
  RestoreTerminal();
  return failed ? 1 : 0;
}
