// Memory stream over a private copy of EmbeddedModule.
#include "shell/mem_stream.h"

#include <cstring>

#include "assets/assets.h"
#include "platform/platform.h"
#include "shell/alloc.h"

void* MemStreamOpen(const void* name) {
  MemStream* stream = static_cast<MemStream*>(AllocOrDie(sizeof(MemStream)));
  stream->size = EmbeddedModuleSize;
  // One byte more than needed so that an empty module still gets a block of its own.
  stream->data = static_cast<uint8_t*>(AllocOrDie(stream->size + 1));
  stream->position = 0;
  memcpy(stream->data, EmbeddedModule, stream->size);
  return stream;
}

void MemStreamClose(void* handle) {
  MemStream* stream = static_cast<MemStream*>(handle);
  if (!stream) return;
  PlatformGlobalFree(stream->data);
  PlatformGlobalFree(stream);
}

int32_t MemStreamRead(uint8_t* destination, int32_t length, void* handle) {
  MemStream* stream = static_cast<MemStream*>(handle);
  if (length <= 0) return 0;
  uint32_t left = stream->size - stream->position;
  uint32_t count = static_cast<uint32_t>(length) < left ? static_cast<uint32_t>(length) : left;
  memcpy(destination, stream->data + stream->position, count);
  stream->position += count;
  return static_cast<int32_t>(count);
}

int32_t MemStreamSeek(void* handle, int32_t offset, uint8_t origin) {
  MemStream* stream = static_cast<MemStream*>(handle);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(stream->position) + offset; break;
    case 2: target = int64_t(stream->size) + offset; break;
    default: return static_cast<int32_t>(stream->size);
  }
  // A position before the start is taken as the start.
  if (target < 0) target = 0;
  if (target > int64_t(stream->size)) target = stream->size;
  stream->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(stream->size);
}

int32_t MemStreamTell(void* handle) { return static_cast<int32_t>(static_cast<MemStream*>(handle)->position); }
