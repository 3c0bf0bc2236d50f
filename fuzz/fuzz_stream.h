// Stream callbacks over a byte range given by address as SongLoad's name.
#pragma once
#include <cstddef>
#include <cstdint>

struct FuzzBytes {
  const uint8_t* data;
  size_t size;
};

void FuzzStreamInstall();
