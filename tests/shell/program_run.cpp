// Child-process runner for the program flow on the headless backend.
#include "tests/shell/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/offline/offline.h"
#include "shell/program.h"

namespace {

// Write end of the report pipe, set only in the child; it stays -1 in the test process, so
// ReportFact there writes nothing.
int ReportFd = -1;

// Loops over short writes; on an error or a zero-byte write it stops silently, and the rest of
// that line is lost.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// What every run reports: the backend's record of the program's requests.
void ReportRecord() {
  const OfflineRecord& r = OfflineRecorded();
  ReportFact("dialog.shown", r.dialog.shown);
  ReportFact("window.created", r.window.created);
  ReportFact("window.style", static_cast<long long>(r.window.style));
  ReportFact("window.clientWidth", r.window.clientWidth);
  ReportFact("window.clientHeight", r.window.clientHeight);
  std::string boxes;
  // Each box becomes caption|text|type; so a test compares one string, e.g. "quorvask|Fullscreen
  // failed !!|16;".
  for (const auto& box : r.messageBoxes) boxes += box.caption + "|" + box.text + "|" + std::to_string(box.type) + ";";
  ReportFact("messageBoxes", boxes);
  std::string changes;
  for (const auto& change : r.displayChanges)
    changes += change.restore ? "restore;" : std::to_string(change.width) + "x" + std::to_string(change.height) + ";";
  ReportFact("displayChanges", changes);
  ReportFact("screenSaverActive", r.screenSaverActive);
  ReportFact("cursorCount", r.cursorCount);
  long long timersSet = 0;
  // Counts only the calls that set a timer, as set adds 0 or 1.
  for (const auto& call : r.timerCalls) timersSet += call.set;
  ReportFact("timersSet", timersSet);
  ReportFact("audioOpen", r.audioOpen);
  ReportFact("audioPlaying", r.audioPlaying);
  ReportFact("threadsStarted", r.threadsStarted);
  ReportFact("swaps", static_cast<long long>(r.swaps));
  ReportFact("glContextCurrent", r.glContextCurrent);
  ReportFact("glContextsDeleted", r.glContextsDeleted);
}

}  // namespace

// One key=value line per fact; the parent splits at the first '=', so a key must not contain one.
void ReportFact(const std::string& key, const std::string& value) {
  if (ReportFd >= 0) WriteAll(ReportFd, key + "=" + value + "\n");
}

void ReportFact(const std::string& key, long long value) { ReportFact(key, std::to_string(value)); }

// An absent key gives the static "<missing>", so callers can compare the result without checking
// for it.
const std::string& ProgramRun::Fact(const std::string& key) const {
  static const std::string missing = "<missing>";
  auto it = facts.find(key);
  return it == facts.end() ? missing : it->second;
}

// An absent key gives -999999, a value no test expects; a value atoll cannot read gives 0.
long long ProgramRun::Number(const std::string& key) const {
  auto it = facts.find(key);
  return it == facts.end() ? -999999 : std::atoll(it->second.c_str());
}

ProgramRun RunProgram(const std::function<void()>& setup, const std::function<void()>& report) {
  ProgramRun run;
  int fds[2];
  // If the pipe cannot be made, the run comes back with exitCode -1, returned false and no facts.
  if (pipe(fds) != 0) return run;
  // Flushing every stdio stream before the fork keeps buffered output from being written by both
  // processes.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // From here on the child reports through the pipe, on a backend reset to its initial state and
    // scripted by setup.
    ReportFd = fds[1];
    OfflineReset();
    setup();
    int32_t code = ProgramMain(nullptr, nullptr, "ignored --options", SwShowNormal);
    // Written only if ProgramMain returns; when the process ends inside it, this fact is missing
    // and the parent falls back to the exit status.
    ReportFact("returned", code);
    ReportRecord();
    if (report) report();
    close(ReportFd);
    // _Exit ends the child at once, without running exit handlers or going back into the test
    // framework.
    std::_Exit(0);
  }
  // The parent closes its copy of the write end so that read sees end of file once the child's end
  // closes, including when the child dies.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    // A key reported twice keeps its last value.
    if (eq != std::string::npos) run.facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // ProgramMain's return value wins; otherwise a normal exit gives its status, and a child killed
  // by a signal leaves exitCode at -1.
  if (run.facts.count("returned")) {
    run.returned = true;
    run.exitCode = std::atoi(run.facts["returned"].c_str());
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}
