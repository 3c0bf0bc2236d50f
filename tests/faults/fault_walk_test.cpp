// The fault walk: each program is run again and again with its Nth fallible call made to fail,
// N = 1, 2, ... until a run completes with nothing left to fail. Every failure must end with a
// message, exit code 1, the desktop given back, no sanitizer report, no hang, and no output file
// that passes for complete. The table of what each call's failure gave is written beside the test.
#include <gtest/gtest.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file and folder under `dir` with its bytes, but the run's own stdout and stderr.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    found[name] = entry.is_directory() ? "<folder>" : ReadFile(entry.path().string());
  }
  return found;
}

// The names among `files` that one of the patterns matches.
std::vector<std::string> Matching(const std::map<std::string, std::string>& files,
                                  const std::vector<std::string>& patterns) {
  std::vector<std::string> found;
  for (const auto& [name, bytes] : files)
    for (const std::string& pattern : patterns)
      if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) found.push_back(name);
  return found;
}

// What a user had in the folder before a run: each file holds words no output has.
std::string Before(const std::string& name) { return "the user's " + name + "\n"; }

struct Run {
  int code = -1;
  std::string out, err;
  std::string point;    // the kind of call that was made to fail; empty when none was
  std::string message;  // the first thing the user was told
};

// A fresh folder for one run's files.
std::string Scratch(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "fault_walk_" + name;
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

Run RunOnce(const std::string& command, const std::string& dir, long long n, const std::string& points) {
  // A sanitizer's own exit code must not pass for the program's exit code 1.
  const std::string env = "QV_FAULT_AT=" + std::to_string(n) + " QV_FAULT_POINTS='" + points +
                          "' ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=87:print_stacktrace=1 ";
  const std::string line = "cd '" + dir + "' && " + env + "timeout -s KILL 120 " + command + " > '" + dir +
                           "/stdout.txt' 2> '" + dir + "/stderr.txt' < /dev/null";
  const int raw = std::system(line.c_str());
  Run run;
  run.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(dir + "/stdout.txt");
  run.err = ReadFile(dir + "/stderr.txt");
  bool after = false;
  for (const std::string& l : Lines(run.err)) {
    const std::string mark = "fault injected: call " + std::to_string(n) + ", ";
    if (l.rfind(mark, 0) == 0) {
      run.point = l.substr(mark.size());
      after = true;
    } else if (after && run.message.empty() && !l.empty() && l[0] != '[') {
      run.message = l;  // progress bars start with '['
    }
  }
  return run;
}

struct Walk {
  const char* name;
  std::string command;       // run inside a fresh folder
  std::string points;        // the kinds of call counted; empty: all
  std::vector<std::string> outputs;  // what a whole run writes; a failed one must not leave them
  bool desktop;              // the run reports the desktop it leaves (the show program)
  std::vector<std::string> parts = {};  // patterns of files written on the way; no run leaves one unless it names it
  std::vector<std::string> existing = {};  // there before every run; a failed run leaves them as they were
};

// One row of the table: consecutive calls of one kind that ended the same way.
struct Row {
  std::string point, message;
  int code;
  long long first, last;
};

void WalkAll(const Walk& w) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Row> table;
  // Runs side by side, a batch at a time; the walk ends at the first run with nothing to fail.
  const int batch = std::max(2L, std::min(8L, sysconf(_SC_NPROCESSORS_ONLN)));
  long long n = 1;
  bool ended = false;
  while (!ended) {
    ASSERT_LT(n, 3000) << w.name << ": the walk does not end";
    std::vector<Run> runs(batch);
    std::vector<std::string> dirs(batch);
    std::vector<std::thread> threads;
    std::vector<std::map<std::string, std::string>> before(batch);
    for (int i = 0; i < batch; ++i) {
      dirs[i] = Scratch(std::string(w.name) + "_" + std::to_string(i));
      for (const std::string& f : w.existing) {
        std::filesystem::create_directories(std::filesystem::path(dirs[i] + "/" + f).parent_path());
        std::ofstream(dirs[i] + "/" + f) << Before(f);
      }
      before[i] = Snapshot(dirs[i]);
      threads.emplace_back([&, i] { runs[i] = RunOnce(w.command, dirs[i], n + i, w.points); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < batch && !ended; ++i, ++n) {
      const Run& run = runs[i];
      const std::string& dir = dirs[i];
      SCOPED_TRACE(std::string(w.name) + ", call " + std::to_string(n) + " (" + run.point + ")\n" + run.err);
      ASSERT_NE(run.code, 137) << "killed after 120 s: a hang";
      EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos);
      EXPECT_EQ(run.err.find("runtime error"), std::string::npos);
      if (run.point.empty()) {
        // Nothing left to fail: a whole run.
        ASSERT_EQ(run.code, 0);
        for (const std::string& f : w.outputs) EXPECT_TRUE(Exists(dir + "/" + f)) << f;
        for (const std::string& f : Matching(Snapshot(dir), w.parts)) ADD_FAILURE() << f << " left behind";
        for (const std::string& f : w.existing) EXPECT_NE(ReadFile(dir + "/" + f), Before(f)) << f << " not replaced";
        ended = true;
        break;
      }
      EXPECT_EQ(run.code, 1);
      EXPECT_FALSE(run.message.empty()) << "nothing was said";
      if (w.desktop) {
        EXPECT_NE(run.out.find("box="), std::string::npos) << "no message box";
        EXPECT_NE(run.out.find("desktop=restored"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("saver=on"), std::string::npos) << run.out;
      }
      for (const std::string& f : w.outputs) {
        if (std::find(w.existing.begin(), w.existing.end(), f) == w.existing.end()) {
          EXPECT_FALSE(Exists(dir + "/" + f)) << f << " left behind";
        }
      }
      EXPECT_EQ(std::system(("test -z \"$(find '" + dir + "' -name '*.part')\"").c_str()), 0) << "a .part file left";
      // Exactly what was there before: the files the user had, unchanged, and nothing new but
      // the parts the message names.
      std::map<std::string, std::string> after = Snapshot(dir);
      for (const std::string& f : Matching(after, w.parts)) {
        EXPECT_NE(run.err.find(f), std::string::npos) << f << " left, unnamed";
        after.erase(f);
      }
      EXPECT_TRUE(after == before[i]) << "the folder changed: " << [&] {
        std::string names;
        for (const auto& [name, bytes] : after)
          names += " " + name + (!before[i].count(name) ? " (new)" : before[i][name] != bytes ? " (changed)" : "");
        for (const auto& [name, bytes] : before[i])
          if (!after.count(name)) names += " " + name + " (gone)";
        return names;
      }();
      // The reason users read when a write of that kind really fails.
      if (run.point == "file" && run.message.find("cannot write") != std::string::npos) {
        EXPECT_NE(run.message.find("No space left on device"), std::string::npos) << run.message;
      }
      if (!table.empty() && table.back().point == run.point && table.back().message == run.message &&
          table.back().code == run.code && table.back().last == n - 1)
        table.back().last = n;
      else
        table.push_back({run.point, run.message, run.code, n, n});
      if (::testing::Test::HasFailure()) return;  // one failing call is enough to read
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::ostringstream text;
  text << "## " << w.name << ": " << n - 1 << " calls failed in turn, then a whole run (" << int(seconds)
       << " s)\n\n| point | N | message | exit code |\n|---|---|---|---|\n";
  for (const Row& r : table)
    text << "| " << r.point << " | " << r.first << (r.last > r.first ? "-" + std::to_string(r.last) : "")
         << " | " << r.message << " | " << r.code << " |\n";
  std::ofstream(std::string("fault-table-") + w.name + ".md") << text.str();
  std::printf("%s\n", text.str().c_str());
}

const std::string Module = QV_SOURCE_DIR "/assets/module.xm";

TEST(FaultWalk, ShowProgram) {
  WalkAll({"program", QV_FAULT_PROGRAM, "", {}, true});
}

TEST(FaultWalk, CaptureToVideo) {
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  // The show's own calls are walked above; here the tool's: its heap, files and pipes.
  WalkAll({"capture_video",
           QV_CAPTURE_PROGRAM " --size 640x480 --windowed --fps 10 --from 0 --to 300 --video out.mp4",
           "file,pipe,thread", {"out.mp4"}, false, {"out.mp4.*.video.mp4", "out.mp4.*.sound.wav"}});
}

TEST(FaultWalk, CaptureToFiles) {
  WalkAll({"capture_files",
           QV_CAPTURE_PROGRAM " --size 640x480 --windowed --fps 10 --from 0 --to 300 --raw out.rgb --wav out.wav",
           "file,pipe,thread", {"out.rgb", "out.wav"}, false});
}

// The outputs are there already, from an earlier capture or the user: a failure leaves them as
// they were, and only a whole run replaces them.
TEST(FaultWalk, CaptureOverExistingFiles) {
  WalkAll({"capture_existing",
           QV_CAPTURE_PROGRAM " --size 640x480 --windowed --fps 10 --from 0 --to 300 --raw out.rgb --wav out.wav",
           "file,pipe,thread", {"out.rgb", "out.wav"}, false, {}, {"out.rgb", "out.wav"}});
}

// A failure at any frame leaves no frame of the run, not even the first one written whole.
TEST(FaultWalk, CaptureFrames) {
  WalkAll({"capture_frames", QV_CAPTURE_PROGRAM " --size 640x480 --windowed --at 100,200 --out frames", "file,pipe",
           {"frames/frame-100.png", "frames/frame-200.png"}, false});
  WalkAll({"capture_frames_existing", QV_CAPTURE_PROGRAM " --size 640x480 --windowed --at 100,200 --out frames",
           "file,pipe", {"frames/frame-100.png", "frames/frame-200.png"}, false, {}, {"frames/frame-100.png"}});
}

TEST(FaultWalk, ModuleRenderer) {
  WalkAll({"xm2wav", QV_XM2WAV " " + Module + " out.wav --seconds 0.2", "", {"out.wav"}, false});
  WalkAll({"xm2wav_existing", QV_XM2WAV " " + Module + " out.wav --seconds 0.2", "", {"out.wav"}, false, {},
           {"out.wav"}});
}

// CPU time of the children that ended since the last call, seconds.
double ChildCpuSince(double* last) {
  rusage u = {};
  getrusage(RUSAGE_CHILDREN, &u);
  const double now = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  const double spent = now - *last;
  *last = now;
  return spent;
}

// A header that cannot be written ends the render there: the renderer does not mix the whole
// song before it says so. Held against a whole render of the same length, in CPU time: ten
// minutes of sound, into /dev/null so that no disk is filled, cost seconds where loading costs little.
TEST(FaultWalk, ModuleRendererStopsAtTheFirstFailedWrite) {
  const std::string dir = Scratch("xm2wav_header");
  const std::string command = QV_XM2WAV " " + Module + " /dev/null --seconds 600";
  double last = 0;
  ChildCpuSince(&last);
  const ::Run whole = RunOnce(command, dir, 0, "file");
  const double wholeCpu = ChildCpuSince(&last);
  ASSERT_EQ(whole.code, 0) << whole.err;
  const ::Run failed = RunOnce(command, dir, 1, "file");  // the first write: the header
  const double failedCpu = ChildCpuSince(&last);
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.message.find("No space left on device"), std::string::npos) << failed.err;
  EXPECT_LT(failedCpu, wholeCpu / 4) << "rendered on after the header failed: " << failedCpu << " s of CPU against "
                                      << wholeCpu << " s for a whole render";
}

}  // namespace
