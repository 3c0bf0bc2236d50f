// Reading and checking the capture tool's options.
#include "tools/capture/options.h"

#include <algorithm>
#include <cstring>

#include "platform/choices.h"
#include "platform/frame_schedule.h"

// The ranges in this text match the checks in CaptureParseOptions below: 320 to 3840 pixels wide
// with a width divisible by 8, --every from 100 ms, and the defaults of 1024x768, 10000 ms and
// ultrafast.
const char CaptureUsage[] =
    "usage: quorvask-capture [--size WxH] [--windowed] [--no-music] [--fps N] MODE\n"
    "  --size WxH        640x480, 800x600 or 1024x768 (default 1024x768), or any 4:3 size from\n"
    "                    320x240 to 3840x2880, width a multiple of 8, such as 1440x1080\n"
    "  --windowed        windowed instead of full screen\n"
    "  --no-music        music off\n"
    "  --fps N           frames per second of show time, 1 to 240 (default 60)\n"
    "modes:\n"
    "  --at MS[,MS...] --out DIR   DIR/frame-<MS>.png for each show time MS\n"
    "  --sheet FILE.png [--every MS]  one picture of small frames every MS of show (default 10000)\n"
    "  --video FILE.mp4            the show with its music, H.264 and AAC (needs ffmpeg)\n"
    "  --preset NAME               x264 speed preset for --video, ultrafast to veryslow (default ultrafast)\n"
    "  --png DIR and/or --wav FILE every frame as DIR/frame-<N>.png, the sound as WAV\n"
    "  --raw FILE and/or --wav FILE  every frame as packed RGB (rgb24, top row first) into FILE,\n"
    "                              - for standard output; the sound as WAV\n"
    "  --from MS --to MS           with --video, --png, --raw or --wav: only that span of the show\n"
    "  --stats                     afterwards, where the time went: CPU by thread and stage, waits\n"
    "  --version                   the program's version\n"
    "  --help, -h                  this text\n"
    "exit codes: 0 captured; 1 the capture failed (a message says why: ffmpeg missing or failing,\n"
    "  a file or the output pipe that cannot be written, the show unable to start; it stops at the\n"
    "  first failed write and removes what it had half written); 2 a mistake on the command line,\n"
    "  one file named for two outputs among them\n";

// Reads argv once, from left to right. A later option overwrites an earlier one, except --at,
// whose lists add up. An option that takes a value uses argv[i + 1] and skips it with ++i. After
// the loop come the checks on the modes. On failure it returns at once, so *o may already be
// partly filled.
bool CaptureParseOptions(int argc, const char* const* argv, CaptureOptions* o, std::string* error) {
  // These record whether --from or --to was given at all. The defaults of fromMs and toMs (0 and
  // the show's end) cannot show that, and the sheet and single-frame modes reject these options
  // even when they carry those same values.
  bool sawFrom = false, sawTo = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The next argument, or null when this one is last. It is taken as the value even if it starts
    // with "--", so "--out --video" makes "--video" the folder.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Reports a missing value as "<option> needs <what>", and the caller returns false at once.
    auto need = [&](const char* what) {
      if (value) return true;
      *error = arg + " needs " + what;
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg == "--stats") {
      o->stats = true;
    } else if (arg == "--windowed") {
      o->windowed = true;
    } else if (arg == "--no-music") {
      o->music = false;
    } else if (arg == "--size") {
      if (!need("WxH")) return false;
      // A size from the dialog's table sets the row and takes the width and height from the table.
      const int found = ResolutionFind(value);
      if (found >= 0) {
        o->row = found;
        o->width = ResolutionTable[found][0];
        o->height = ResolutionTable[found][1];
        o->customSize = false;
        // This skips the value and continues, because the custom-size path below does its own ++i.
        ++i;
        continue;
      }
      // Another 4:3 size: the show renders at it whole (the dialog keeps its default row). Width a
      // multiple of 8 keeps both sides even, as 4:2:0 video needs. The ratio is checked in 64 bits:
      // in 32, a height 2^30 too large passes it.
      const char* x = std::strchr(value, 'x');
      uint32_t w = 0, h = 0;
      // Example: 1440x1080 passes, since 1440 * 3 = 4320 = 1080 * 4 and 1440 % 8 == 0. The 4:3
      // size 1000x750 fails on the multiple of 8. The ratio ties the height to the width, so 320
      // to 3840 wide bounds the height to 240 to 2880.
      if (!x || !WholeNumberParse(std::string(value, x), &w) || !WholeNumberParse(x + 1, &h) ||
          uint64_t(w) * 3 != uint64_t(h) * 4 || w % 8 != 0 || w < 320 || w > 3840) {
        *error = std::string("--size ") + value + ": the sizes are " + ResolutionNames() +
                 ", or a 4:3 size from 320x240 to 3840x2880 whose width is a multiple of 8";
        return false;
      }
      o->row = ResolutionDefaultRow;
      o->width = int32_t(w);
      o->height = int32_t(h);
      o->customSize = true;
      ++i;
    } else if (arg == "--fps") {
      if (!need("a number")) return false;
      // FrameFpsParse writes o->fps directly and decides the range on its own.
      if (!FrameFpsParse(value, &o->fps)) {
        *error = std::string("--fps ") + value + ": give a whole number from 1 to " + std::to_string(FrameFpsMax);
        return false;
      }
      ++i;
    } else if (arg == "--at") {
      if (!need("MS[,MS...]")) return false;
      // Given more than once, the lists add up; sorted and rid of repeats once all are read.
      std::vector<uint32_t> times;
      std::string why;
      // Each time is checked against CaptureShowEndMs by FrameTimesParse, and its reason is passed
      // on in the message.
      if (!FrameTimesParse(value, CaptureShowEndMs, &times, &why)) {
        *error = "--at " + std::string(value) + ": " + why;
        return false;
      }
      o->at.insert(o->at.end(), times.begin(), times.end());
      ++i;
    } else if (arg == "--every") {
      if (!need("a time in ms")) return false;
      // Keeping everyMs below the show's end guarantees that the sheet loop yields at least one
      // time. Example: 10000 gives 10000, 20000, ..., 170000, which is 17 frames.
      if (!WholeNumberParse(value, &o->everyMs) || o->everyMs < 100 || o->everyMs >= CaptureShowEndMs) {
        *error = std::string("--every ") + value + ": give a time in ms from 100 to " +
                 std::to_string(CaptureShowEndMs - 1);
        return false;
      }
      ++i;
    } else if (arg == "--out" || arg == "--video" || arg == "--png" || arg == "--raw" || arg == "--wav" ||
               arg == "--sheet") {
      // An empty path counts as missing. need() has already set the message when there is no
      // value, so only the empty-string case sets it here.
      if (!need("a path") || !*value) {
        if (value) *error = arg + " needs a path";
        return false;
      }
      // One branch serves six options by binding a reference to the matching field. Giving the
      // same option twice keeps the last path.
      std::string& target = arg == "--out"     ? o->out
                            : arg == "--video" ? o->video
                            : arg == "--png"   ? o->png
                            : arg == "--sheet" ? o->sheet
                            : arg == "--raw"   ? o->raw
                                               : o->wav;
      target = value;
      ++i;
    } else if (arg == "--preset") {
      if (!need("a name")) return false;
      static const char* const presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                            "medium", "slow", "slower", "veryslow"};
      bool known = false;
      // The match is exact and case-sensitive against the nine x264 preset names.
      for (const char* p : presets) known = known || std::strcmp(value, p) == 0;
      if (!known) {
        *error = std::string("--preset ") + value + ": the presets run from ultrafast to veryslow";
        return false;
      }
      o->preset = value;
      ++i;
    } else if (arg == "--from" || arg == "--to") {
      if (!need("a show time in ms")) return false;
      uint32_t ms;
      // The range 0 to CaptureShowEndMs is inclusive. Whether --from comes before --to is checked
      // only after the loop, and only in stream mode.
      if (!WholeNumberParse(value, &ms) || ms > CaptureShowEndMs) {
        *error = arg + " " + value + ": give a show time in ms from 0 to " + std::to_string(CaptureShowEndMs);
        return false;
      }
      (arg == "--from" ? o->fromMs : o->toMs) = ms;
      (arg == "--from" ? sawFrom : sawTo) = true;
      ++i;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // --help and --version return before the mode checks, so they need no mode.
  if (o->help || o->version) return true;

  const bool single = !o->at.empty() || !o->out.empty();
  const bool stream = !o->video.empty() || !o->png.empty() || !o->raw.empty() || !o->wav.empty();
  const bool sheet = !o->sheet.empty();
  // Example: --at 1000 --out d --video v.mp4 sets single and stream, so the sum is 2 and the
  // command is rejected.
  if (int(single) + int(stream) + int(sheet) > 1) {
    *error = "--at/--out, --sheet and --video/--png/--raw/--wav are separate modes; choose one";
    return false;
  }
  // --wav is left out of this count, so it can go with any one of these three.
  if (int(!o->video.empty()) + int(!o->png.empty()) + int(!o->raw.empty()) > 1) {
    *error = "--video, --png and --raw each take every frame; choose one";
    return false;
  }
  if (!single && !stream && !sheet) {
    *error = "nothing to capture: give --at MS --out DIR, --sheet FILE, --video FILE, --png DIR, --raw FILE or --wav FILE";
    return false;
  }
  if (sheet) {
    if (sawFrom || sawTo) {
      *error = "--from and --to go with --video, --png, --raw or --wav";
      return false;
    }
    // In sheet mode `at` is empty (single is false), so it fills with ascending, distinct times.
    // The early return skips the sort, which would not change them.
    for (uint32_t ms = o->everyMs; ms < CaptureShowEndMs; ms += o->everyMs) o->at.push_back(ms);
    return true;
  }
  // The single-frame mode needs both halves, and the message names whichever one is missing.
  if (single && (o->at.empty() || o->out.empty())) {
    *error = o->at.empty() ? "--out needs --at MS[,MS...]" : "--at needs --out DIR";
    return false;
  }
  if (single && (sawFrom || sawTo)) {
    *error = "--from and --to go with --video, --png, --raw or --wav";
    return false;
  }
  // A span of length zero (from equal to to) is rejected as well.
  if (stream && o->fromMs >= o->toMs) {
    *error = "--from must be before --to";
    return false;
  }
  // Example: --at 5000,1000 --at 1000 collects 5000, 1000, 1000 and ends as 1000, 5000.
  std::sort(o->at.begin(), o->at.end());
  o->at.erase(std::unique(o->at.begin(), o->at.end()), o->at.end());
  return true;
}
