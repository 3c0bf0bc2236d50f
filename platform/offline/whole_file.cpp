// Output files written under a part of the run's own and renamed once whole; links followed to
// their target; FIFOs, devices and descriptors written as they are.
#include "platform/offline/whole_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Links followed before giving up, as the kernel does.
constexpr int MaxLinks = 40;
// Names tried for a part before giving up: each is random, so a clash is another run's or a file
// of that very name, and a second one almost never.
constexpr int PartTries = 64;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Leaf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor a name stands for (/dev/fd/N, /proc/self/fd/N), or -1. /dev/stdout and the like
// are links to these, and reach them as links are followed.
int DescriptorNamed(const std::string& path) {
  if (path == "-") return 1;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    const size_t n = std::strlen(prefix);
    if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
    int fd = 0;
    for (size_t i = n; i < path.size(); ++i) {
      if (path[i] < '0' || path[i] > '9') return -1;
      fd = fd * 10 + (path[i] - '0');
    }
    return fd;
  }
  return -1;
}

// Follows the links a name leads through, to the file written: that name, or the first
// descriptor's name on the way (*descriptor set). A name that leads nowhere yet is where the
// file will be made.
std::string FollowLinks(const std::string& path, int* descriptor) {
  std::string at = path;
  *descriptor = -1;
  for (int hop = 0; hop < MaxLinks; ++hop) {
    *descriptor = DescriptorNamed(at);
    if (*descriptor >= 0) return at;
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char link[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) return at;
    link[n] = 0;
    at = link[0] == '/' ? std::string(link) : Folder(at) + "/" + link;
  }
  return at;
}

// Eight letters no other run picks at the same moment.
std::string RandomWord() {
  static std::atomic<uint64_t> count{0};
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    bits = uint64_t(t.tv_nsec) ^ uint64_t(t.tv_sec) << 30 ^ uint64_t(getpid()) << 40 ^ count.fetch_add(1) << 20;
  }
  static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string word;
  for (int i = 0; i < 8; ++i, bits /= 36) word.push_back(Letters[bits % 36]);
  return word;
}

// Creates `stem`.WORD`suffix` exclusively, WORD random; the name in *path.
int CreateOwn(const std::string& stem, const char* suffix, std::string* path) {
  for (int i = 0; i < PartTries; ++i) {
    *path = stem + "." + RandomWord() + suffix;
    const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  path->clear();  // no file of this run's has that name
  return -1;
}

// Who a name is: the file it leads to, or where one would be made under it.
struct Identity {
  bool exists;
  struct stat st;
  std::string place;  // its folder's real path and its own name, when it does not exist
};

Identity IdentityOf(const std::string& path) {
  Identity id{};
  int descriptor = -1;
  const std::string target = FollowLinks(path, &descriptor);
  id.exists = descriptor >= 0 ? fstat(descriptor, &id.st) == 0 : stat(target.c_str(), &id.st) == 0;
  if (id.exists || descriptor >= 0) return id;
  char* folder = realpath(Folder(target).c_str(), nullptr);
  id.place = (folder ? std::string(folder) : Folder(target)) + "/" + Leaf(target);
  std::free(folder);
  return id;
}

}  // namespace

bool PathIsStream(const std::string& path) { return WholeFileFor(path).stream; }

bool MakeFolder(const std::string& path, bool* made) {
  const bool madeNow = mkdir(path.c_str(), 0777) == 0;
  if (made) *made = madeNow;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WholeFileSame(const std::string& a, const std::string& b) {
  const Identity x = IdentityOf(a), y = IdentityOf(b);
  if (x.exists != y.exists) return false;
  if (!x.exists) return !x.place.empty() && x.place == y.place;
  return x.st.st_dev == y.st.st_dev && x.st.st_ino == y.st.st_ino && !S_ISCHR(x.st.st_mode);
}

WholeFile WholeFileFor(const std::string& path) {
  WholeFile f;
  f.path = path;
  f.target = FollowLinks(path, &f.descriptor);
  struct stat st;
  f.stream = f.descriptor >= 0 || (stat(f.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  if (f.stream) f.part = f.target;
  return f;
}

int WholeFileOpen(WholeFile* f) {
  if (f->descriptor == 1 && f->path == "-") return 1;
  // Through the descriptor itself: a file reached by it is written where the descriptor stands
  // (after what a shell's >> kept), not opened again from its start.
  if (f->descriptor >= 0) return fcntl(f->descriptor, F_DUPFD_CLOEXEC, 3);
  // A FIFO or a device is opened as it is: neither created nor truncated.
  if (f->stream) return open(f->target.c_str(), O_WRONLY | O_CLOEXEC);
  const int fd = CreateOwn(f->target, ".part", &f->part);
  if (fd >= 0) f->made = true;
  return fd;
}

bool WholeFileCommit(const WholeFile& f) {
  return f.stream || std::rename(f.part.c_str(), f.target.c_str()) == 0;
}

void WholeFileDiscard(WholeFile* f) {
  if (f->made) unlink(f->part.c_str());
  f->made = false;
}

int WholeFileTemporary(const WholeFile& beside, const char* suffix, std::string* path) {
  std::string stem = beside.target;
  if (beside.descriptor >= 0) {
    const char* folder = std::getenv("TMPDIR");
    stem = std::string(folder && *folder ? folder : "/tmp") + "/quorvask";
  }
  return CreateOwn(stem, suffix, path);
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

// Why a rename of this part over its target cannot happen (an errno), or 0 when nothing stands
// in its way.
int RenameBlocked(const WholeFile& f) {
  struct stat st;
  if (lstat(f.part.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (stat(f.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (access(Folder(f.target).c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

std::string Names(const std::vector<WholeFile>& files, size_t from, size_t to) {
  std::string names;
  for (size_t i = from; i < to; ++i)
    if (!files[i].stream) names += (names.empty() ? "" : ", ") + files[i].path;
  return names;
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
  // Held while the part is made: a run ended meanwhile would not know to remove it.
  std::lock_guard<std::mutex> hold(set->lock);
  if (set->ended) {
    errno = ECANCELED;
    return -1;
  }
  const int fd = WholeFileOpen(&f);
  if (fd < 0) return -1;
  set->files.push_back(f);
  return fd;
}

bool WholeFileSetAdd(WholeFileSet* set, WholeFile file) {
  std::lock_guard<std::mutex> hold(set->lock);
  if (set->ended) {
    WholeFileDiscard(&file);
    errno = ECANCELED;
    return false;
  }
  set->files.push_back(file);
  return true;
}

bool WholeFileSetWrite(WholeFileSet* set, const std::string& path, const void* data, size_t size) {
  const int fd = WholeFileSetOpen(set, path);
  return fd >= 0 && WriteAndClose(fd, data, size);
}

bool WholeFileSetCommit(WholeFileSet* set, std::string* error) {
  std::lock_guard<std::mutex> hold(set->lock);
  set->ended = true;
  std::vector<WholeFile>& files = set->files;
  // Every rename checked first: an output replaced while a later one cannot be is what the
  // user can least undo.
  for (const WholeFile& f : files) {
    if (f.stream) continue;
    const int blocked = RenameBlocked(f);
    if (blocked == 0) continue;
    *error = "cannot put " + f.path + " in place: " + std::strerror(blocked) + "; no output was replaced";
    errno = blocked;
    return false;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    WholeFile& f = files[i];
    const bool renamed = f.stream || (set->rename ? set->rename : std::rename)(f.part.c_str(), f.target.c_str()) == 0;
    if (!renamed) {
      const int reason = errno;
      const std::string done = Names(files, 0, i), left = Names(files, i, files.size());
      *error = "cannot rename " + f.part + " to " + f.target + ": " + std::strerror(reason) +
               (done.empty() ? "; no output was replaced" : "; replaced: " + done) +
               (left.empty() ? "" : "; not replaced: " + left);
      errno = reason;
      return false;
    }
    f.made = false;  // in place now: no longer this run's to remove
  }
  files.clear();
  return true;
}

void WholeFileSetDiscard(WholeFileSet* set) {
  std::lock_guard<std::mutex> hold(set->lock);
  set->ended = true;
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
