// The capture's child processes and clocks: finding and running ffmpeg, stopping it, CPU time.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <string>

// A clock's reading in seconds (CLOCK_MONOTONIC, CLOCK_THREAD_CPUTIME_ID, ...).
double Seconds(clockid_t clock);
// User and system time of a resource record, in seconds.
double CpuSeconds(const rusage& usage);
// The CPU time of RUSAGE_SELF or RUSAGE_CHILDREN, in seconds.
double RusageSeconds(int who);

// The calling thread's time on a core and time waiting for one (ready but not running), seconds,
// since it started; both 0 where the kernel does not say. What is left of its wall time it slept,
// waiting for other threads: that share does not grow with other work on the machine.
void ThreadSchedule(double* running, double* queued);

// The first executable of that name on PATH, or "" when there is none.
std::string FindOnPath(const char* name);
// Starts a program (ffmpeg, as the encoder and to put the sound in) with arguments (null at the
// end), its standard input `input`, or /dev/null when -1; the child, or -1 with errno when it
// cannot start. Standard output and error are the capture's own.
pid_t StartProgram(const std::string& program, const char* const* arguments, int input);
// Runs a program with arguments, its standard input /dev/null, and waits; its exit status, or -1
// when it could not run.
int RunProgram(const std::string& program, const char* const* arguments);
// Kills a child at once and waits for it, so that it leaves no zombie and no open file behind.
void StopChild(pid_t child);
