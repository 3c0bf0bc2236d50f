// The memory stream: the program's stream callbacks, serving a private copy of the embedded module.
#pragma once
#include <cstdint>

struct MemStream {
  uint32_t size;      // bytes in the copy
  uint32_t position;  // 0..size
  uint8_t* data;      // the private copy
};

// Copies EmbeddedModule into a new stream; the name is not looked at. Never null.
void* MemStreamOpen(const void* name);
void MemStreamClose(void* stream);
int32_t MemStreamRead(uint8_t* destination, int32_t length, void* stream);
// Origins 0 start, 1 current, 2 end; the result lies in 0..size. Returns size.
int32_t MemStreamSeek(void* stream, int32_t offset, uint8_t origin);
int32_t MemStreamTell(void* stream);
