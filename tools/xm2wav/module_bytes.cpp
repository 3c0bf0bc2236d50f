// A module file read whole into memory and the stream callbacks that serve it to the loader.
#include "tools/xm2wav/module_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player/module_stream.h"

namespace {

struct MemoryStream {
  const std::vector<uint8_t>* bytes;
  int64_t at;
};

void* MemoryOpen(const void* name) {
  return new MemoryStream{static_cast<const std::vector<uint8_t>*>(name), 0};
}
void MemoryClose(void* stream) { delete static_cast<MemoryStream*>(stream); }
int32_t MemoryRead(uint8_t* destination, int32_t length, void* stream) {
  MemoryStream* s = static_cast<MemoryStream*>(stream);
  const int64_t size = (int64_t)s->bytes->size();
  if (length <= 0 || s->at >= size || s->at < 0) return 0;
  const int64_t n = length < size - s->at ? length : size - s->at;
  std::memcpy(destination, s->bytes->data() + s->at, (size_t)n);
  s->at += n;
  return (int32_t)n;
}
int32_t MemorySeek(void* stream, int32_t offset, uint8_t origin) {
  MemoryStream* s = static_cast<MemoryStream*>(stream);
  const int64_t base = origin == SeekFromStart ? 0 : origin == SeekFromCurrent ? s->at : (int64_t)s->bytes->size();
  if (origin <= SeekFromEnd) s->at = base + offset;
  return 0;
}
int32_t MemoryTell(void* stream) { return (int32_t)static_cast<MemoryStream*>(stream)->at; }

}  // namespace

bool ReadModuleBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  const bool standardInput = path == "-";
  FILE* f = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // A folder opens on Linux and reads as an error; refuse it before reading.
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || S_ISDIR(info.st_mode)) {
    if (!standardInput) std::fclose(f);
    return false;
  }
  // A file is read in one piece of its size; a pipe in pieces until it ends.
  size_t have = 0;
  bytes->resize(S_ISREG(info.st_mode) && info.st_size > 0 ? (size_t)info.st_size + 1 : 65536);
  size_t n;
  while ((n = std::fread(bytes->data() + have, 1, bytes->size() - have, f)) > 0) {
    have += n;
    if (have == bytes->size()) bytes->resize(bytes->size() * 2);
  }
  bytes->resize(have);
  const bool ok = !std::ferror(f);
  if (!standardInput) std::fclose(f);
  // Beyond what the loader's 32-bit offsets reach.
  return ok && bytes->size() < 0x7FFFFFFFu;
}

void InstallModuleStream() {
  PlayerSetStreamCallbacks(MemoryOpen, MemoryClose, MemoryRead, MemorySeek, MemoryTell);
}
