// A memory stream over the fuzzer's input, with the memory stream's read and seek rules.
#include "fuzz/fuzz_stream.h"

#include <cstring>

#include "player/module_stream.h"

namespace {

// Seek keeps position within [0, size] and Read advances it by at most what is left, so size minus
// position never wraps.
struct Cursor {
  FuzzBytes bytes;
  uint32_t position;
};

// SongLoad's name is the address of a FuzzBytes; only its pointer and size are copied, so the
// bytes must outlive the stream.
void* Open(const void* name) {
  Cursor* c = new Cursor{*static_cast<const FuzzBytes*>(name), 0};
  // Streams of the player are 32-bit: anything past 2 GiB is not there.
  if (c->bytes.size > 0x7FFFFFFF) c->bytes.size = 0x7FFFFFFF;
  return c;
}

void Close(void* stream) { delete static_cast<Cursor*>(stream); }

int32_t Read(uint8_t* destination, int32_t length, void* stream) {
  Cursor* c = static_cast<Cursor*>(stream);
  if (length <= 0) return 0;
  size_t left = c->bytes.size - c->position;
  // Reads stop short at the end: size 10, position 8, length 5 copies two bytes and returns 2.
  size_t count = size_t(length) < left ? size_t(length) : left;
  if (count) memcpy(destination, c->bytes.data + c->position, count);
  c->position += static_cast<uint32_t>(count);
  return static_cast<int32_t>(count);
}

int32_t Seek(void* stream, int32_t offset, uint8_t origin) {
  Cursor* c = static_cast<Cursor*>(stream);
  int64_t size = static_cast<int64_t>(c->bytes.size);
  int64_t target;
  // An unknown origin leaves the position as it was; every origin returns the size.
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(c->position) + offset; break;
    case 2: target = size + offset; break;
    default: return static_cast<int32_t>(size);
  }
  // Clamped: size 100, origin 2, offset -120 gives -20, so position 0.
  if (target < 0) target = 0;
  if (target > size) target = size;
  c->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(size);
}

int32_t Tell(void* stream) { return static_cast<int32_t>(static_cast<Cursor*>(stream)->position); }

}  // namespace

void FuzzStreamInstall() { PlayerSetStreamCallbacks(Open, Close, Read, Seek, Tell); }
