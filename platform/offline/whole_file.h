// Output files that are whole or not there: each is written under a part of the run's own beside
// it and renamed into place once every output of the run is whole; a failed run removes only the
// parts it made, so a file that was there before is left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fault/fault.h"

// "-" (standard output), a descriptor's name (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or a path
// that leads to something other than a regular file: a FIFO, a device. Such a path is written as
// it is, and never renamed over or removed.
bool PathIsStream(const std::string& path);

// Makes the folder if it is not there; true when it is a folder afterwards, *made (when given)
// true when this call made it.
bool MakeFolder(const std::string& path, bool* made = nullptr);

// True when two names lead to one output: the same file once links are followed, or the same
// device and inode when it exists. A character device (/dev/null) may take several outputs.
bool WholeFileSame(const std::string& a, const std::string& b);

struct WholeFile {
  std::string path;     // the name asked for
  std::string target;   // where the bytes land: the path with its links followed
  std::string part;     // the name written: a name of this run's own beside the target, or the
                        // target itself for a stream (known once opened)
  int descriptor = -1;  // a descriptor's name: the open descriptor written through (1 for "-")
  bool stream = false;  // written as it is
  bool made = false;    // this run made the part, so a failure takes it away
};

// The file for a path; nothing is opened yet.
WholeFile WholeFileFor(const std::string& path);
// Creates the part, exclusively and under a name no other file has, for writing; a stream is
// opened as it is (a descriptor's name gives a copy of that descriptor, "-" standard output).
// -1 with errno when it cannot.
int WholeFileOpen(WholeFile* file);
// Renames the part over the target (a stream needs nothing); false with errno when it cannot.
bool WholeFileCommit(const WholeFile& file);
// Removes the part if this run made it; a stream is left as it is.
void WholeFileDiscard(WholeFile* file);
// Creates, exclusively, a file of the run's own named after `beside` (in its folder, or in the
// temporary folder for standard output and descriptors) and ending in `suffix`; its name in
// *path. -1 with errno when it cannot.
int WholeFileTemporary(const WholeFile& beside, const char* suffix, std::string* path);

// Writes every byte, retrying interrupted and short writes; false with errno on failure. `kind`
// is the failure a test build may inject here.
bool WriteAll(int fd, const void* data, size_t size, FaultPoint kind);
// Closes an output (not standard output); `ok` and-ed with the close, errno the first failure's.
bool WholeFileClose(int fd, bool ok);
// A whole file of these bytes, under its part and renamed at once: for a run of one output.
bool WriteWholeFile(const std::string& path, const void* data, size_t size);

// Every output of one run: renamed together once all are whole, or their parts removed together.
// Outputs may be added from another thread than the one that ends the run; once the run has
// ended (committed or discarded) none is added.
struct WholeFileSet {
  std::mutex lock;
  std::vector<WholeFile> files;
  bool ended = false;
  int (*rename)(const char* from, const char* to) = nullptr;  // std::rename unless a test puts in its own
};

// Adds an output and opens its part; -1 with errno when it cannot be opened or the run has ended
// (nothing is added).
int WholeFileSetOpen(WholeFileSet* set, const std::string& path);
// Adds an output that another program writes to file.part (file.made when it may be removed);
// false (the part removed) when the run has ended.
bool WholeFileSetAdd(WholeFileSet* set, WholeFile file);
// Adds an output and writes these bytes to its part; false with errno on failure.
bool WholeFileSetWrite(WholeFileSet* set, const std::string& path, const void* data, size_t size);
// Renames every part into place, once it is known that each rename can happen; false with *error
// when one cannot, which says which outputs were replaced and which not.
bool WholeFileSetCommit(WholeFileSet* set, std::string* error);
// Removes every part this run made.
void WholeFileSetDiscard(WholeFileSet* set);
// Ends a run: commits when `ok`, otherwise (or when a rename fails) discards. The run's outcome,
// with errno and *error (when given) set on failure.
bool WholeFileSetEnd(WholeFileSet* set, bool ok, std::string* error);
