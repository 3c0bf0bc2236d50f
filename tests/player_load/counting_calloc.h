// Stands in for the player's allocation: counts live blocks and can make the n-th allocation fail.
#pragma once
#include <cstdint>

struct CountingCallocState {
  int64_t live;       // blocks allocated and not yet released
  int64_t calls;      // allocations asked for since the last reset
  int64_t failAt;     // the call number (from 0) that fails; -1: none
  int64_t maxBytes;   // the largest single request seen
};
extern CountingCallocState CountingCalloc;

// Installs the counting allocator and clears the counters; the destructor of the guard restores the default.
struct CountingCallocScope {
  CountingCallocScope();
  ~CountingCallocScope();
};
