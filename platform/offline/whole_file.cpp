// Output files written under NAME.part and renamed once whole; FIFOs and devices written as they are.
#include "platform/offline/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool PathIsStream(const std::string& path) {
  if (path == "-") return true;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool MakeFolder(const std::string& path, bool* made) {
  const bool madeNow = mkdir(path.c_str(), 0777) == 0;
  if (made) *made = madeNow;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WholeFile WholeFileFor(const std::string& path) {
  WholeFile f;
  f.path = path;
  f.stream = PathIsStream(path);
  f.part = f.stream ? path : path + ".part";
  return f;
}

int WholeFileOpen(WholeFile* f) {
  if (f->path == "-") return 1;
  // A FIFO or a device is opened as it is: neither created nor truncated.
  const int flags = f->stream ? O_WRONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int fd = open(f->part.c_str(), flags, 0666);
  if (fd >= 0 && !f->stream) f->made = true;
  return fd;
}

bool WholeFileCommit(const WholeFile& f) {
  return f.stream || std::rename(f.part.c_str(), f.path.c_str()) == 0;
}

void WholeFileDiscard(WholeFile* f) {
  if (f->made) unlink(f->part.c_str());
  f->made = false;
}

bool WriteAll(int fd, const void* data, size_t size, FaultPoint kind) {
  if (FaultFails(kind)) return false;
  const uint8_t* at = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    size -= size_t(n);
  }
  return true;
}

bool WholeFileClose(int fd, bool ok) {
  const int error = errno;
  if (fd != 1 && close(fd) != 0 && ok) return false;
  errno = error;
  return ok;
}

namespace {

bool WriteAndClose(int fd, const void* data, size_t size) {
  return WholeFileClose(fd, WriteAll(fd, data, size, FaultFileWrite));
}

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  WholeFile f = WholeFileFor(path);
  const int fd = WholeFileOpen(&f);
  if (fd < 0) return false;
  if (WriteAndClose(fd, data, size) && WholeFileCommit(f)) return true;
  const int error = errno;
  WholeFileDiscard(&f);
  errno = error;
  return false;
}

int WholeFileSetOpen(WholeFileSet* set, const std::string& path) {
  WholeFile f = WholeFileFor(path);
  const int fd = WholeFileOpen(&f);
  if (fd < 0) return -1;
  std::lock_guard<std::mutex> hold(set->lock);
  set->files.push_back(f);
  return fd;
}

void WholeFileSetAdd(WholeFileSet* set, const WholeFile& file) {
  std::lock_guard<std::mutex> hold(set->lock);
  set->files.push_back(file);
}

bool WholeFileSetWrite(WholeFileSet* set, const std::string& path, const void* data, size_t size) {
  const int fd = WholeFileSetOpen(set, path);
  return fd >= 0 && WriteAndClose(fd, data, size);
}

bool WholeFileSetCommit(WholeFileSet* set, std::string* error) {
  std::lock_guard<std::mutex> hold(set->lock);
  for (WholeFile& f : set->files) {
    if (!WholeFileCommit(f)) {
      *error = "cannot rename " + f.part + " to " + f.path + ": " + std::strerror(errno);
      return false;
    }
    f.made = false;  // in place now: no longer this run's to remove
  }
  set->files.clear();
  return true;
}

void WholeFileSetDiscard(WholeFileSet* set) {
  std::lock_guard<std::mutex> hold(set->lock);
  for (WholeFile& f : set->files) WholeFileDiscard(&f);
  set->files.clear();
}

bool WholeFileSetEnd(WholeFileSet* set, bool ok, std::string* error) {
  std::string message;
  if (ok && WholeFileSetCommit(set, &message)) return true;
  const int reason = errno;
  WholeFileSetDiscard(set);
  if (error && !message.empty()) *error = message;
  errno = reason;
  return false;
}
