// The capture's child processes and clocks.
#include "tools/capture/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The current environment, passed unchanged to each child by posix_spawn.
extern char** environ;

double Seconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double CpuSeconds(const rusage& u) {
  // The seconds and the microseconds of user and system time are summed separately, then combined.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double RusageSeconds(int who) {
  rusage u = {};
  getrusage(who, &u);
  return CpuSeconds(u);
}

void ThreadSchedule(double* running, double* queued) {
  unsigned long long run = 0, wait = 0;
  // The first two fields of schedstat are nanoseconds on a CPU and nanoseconds waiting in the run
  // queue. If the file is missing or cannot be read, both values are 0.
  if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
    if (std::fscanf(f, "%llu %llu", &run, &wait) != 2) run = wait = 0;
    std::fclose(f);
  }
  *running = double(run) * 1e-9;
  *queued = double(wait) * 1e-9;
}

std::string FindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string all = path;
  size_t start = 0;
  for (;;) {
    size_t colon = all.find(':', start);
    std::string dir = all.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir.push_back('.');  // an empty entry is the current folder
    std::string candidate = dir;
    candidate.append("/").append(name);
    struct stat st;
    // Only a regular file with execute permission counts, so a directory of that name is passed
    // over.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    // When the last PATH entry fails, the search ends with "".
    if (colon == std::string::npos) return "";
    start = colon + 1;
  }
}

pid_t StartProgram(const std::string& program, const char* const* arguments, int input) {
  // Standard input is never the caller's: a shell loop reading lines must not lose them to the child.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  // posix_spawn uses the path as given and does not search PATH, which is why callers pass it a
  // result of FindOnPath. It returns the error number rather than setting errno, so the code below
  // copies it.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) return pid;
  errno = rc;
  return -1;
}

int RunProgram(const std::string& program, const char* const* arguments) {
  const pid_t pid = StartProgram(program, arguments, -1);
  if (pid < 0) return -1;
  int status = 0;
  // Retries when a signal interrupts the wait. A child ended by a signal has no exit status, so
  // this reports -1 for it.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void StopChild(pid_t child) {
  // SIGKILL cannot be caught or ignored. The wait then reaps the child, retrying when interrupted.
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}
