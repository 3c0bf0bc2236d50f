// Runs the whole program flow on the headless backend in a child process, so that every run
// starts from the program's initial state, and brings back a report of what happened.
#pragma once

#include <functional>
#include <map>
#include <string>

struct ProgramRun {
  int exitCode = -1;       // what ProgramMain returned, or the process's exit code
  bool returned = false;   // ProgramMain returned (rather than the process ending inside it)
  std::map<std::string, std::string> facts;

  const std::string& Fact(const std::string& key) const;
  long long Number(const std::string& key) const;
};

// `setup` runs in the child before ProgramMain (script the backend, replace schedule rows);
// `report` runs in the child after ProgramMain returned and adds facts with ReportFact.
ProgramRun RunProgram(const std::function<void()>& setup, const std::function<void()>& report = {});
void ReportFact(const std::string& key, const std::string& value);
void ReportFact(const std::string& key, long long value);
