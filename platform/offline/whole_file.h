// Output files that are whole or not there: each is written under NAME.part and renamed into place
// once every output of the run is whole; a failed run removes only the parts it made, so a file
// that was there before is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fault/fault.h"

// "-" (standard output), or an existing path that is not a regular file: a FIFO, a device. Such a
// path is written as it is, and never renamed over or removed.
bool PathIsStream(const std::string& path);

// Makes the folder if it is not there; true when it is a folder afterwards, *made (when given)
// true when this call made it.
bool MakeFolder(const std::string& path, bool* made = nullptr);

struct WholeFile {
  std::string path;     // the name asked for
  std::string part;     // the name written: path + ".part", or the path itself for a stream
  bool stream = false;  // written as it is
  bool made = false;    // this run opened the part, so a failure takes it away
};

// The file for a path; nothing is opened yet.
WholeFile WholeFileFor(const std::string& path);
// Opens the part for writing, truncated; standard output for "-". -1 with errno when it cannot.
int WholeFileOpen(WholeFile* file);
// Renames the part to the asked name (a stream needs nothing); false with errno when it cannot.
bool WholeFileCommit(const WholeFile& file);
// Removes the part if this run made it; a stream is left as it is.
void WholeFileDiscard(WholeFile* file);

// Writes every byte, retrying interrupted and short writes; false with errno on failure. `kind`
// is the failure a test build may inject here.
bool WriteAll(int fd, const void* data, size_t size, FaultPoint kind);
// Closes an output (not standard output); `ok` and-ed with the close, errno the first failure's.
bool WholeFileClose(int fd, bool ok);
// A whole file of these bytes, under its part and renamed at once: for a run of one output.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

// Every output of one run: renamed together once all are whole, or their parts removed together.
// Outputs may be added from another thread than the one that ends the run.
struct WholeFileSet {
  std::mutex lock;
  std::vector<WholeFile> files;
};

// Adds an output and opens its part; -1 with errno when it cannot be opened (nothing is added).
int WholeFileSetOpen(WholeFileSet* set, const std::string& path);
// Adds an output that another program writes to file.part (file.made when it may be removed).
void WholeFileSetAdd(WholeFileSet* set, const WholeFile& file);
// Adds an output and writes these bytes to its part; false with errno on failure.
bool WholeFileSetWrite(WholeFileSet* set, const std::string& path, const void* data, size_t size);
// Renames every part into place; false with *error at the first that cannot be.
bool WholeFileSetCommit(WholeFileSet* set, std::string* error);
// Removes every part this run made.
void WholeFileSetDiscard(WholeFileSet* set);
// Ends a run: commits when `ok`, otherwise (or when a rename fails) discards. The run's outcome,
// with errno and *error (when given) set on failure.
bool WholeFileSetEnd(WholeFileSet* set, bool ok, std::string* error);
