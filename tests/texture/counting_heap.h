// A test heap standing in for the platform's: counts live blocks and checks a guard after each.
#pragma once
#include <cstddef>

struct CountingHeapStats {
  int allocations;     // blocks handed out since the last reset
  int liveBlocks;      // allocated and not yet released
  int guardOverruns;   // blocks whose guard bytes were overwritten, found at release or check
  int foreignFrees;    // releases of pointers this heap never gave out
};
extern CountingHeapStats CountingHeap;

// Checks the guard bytes of every live block; returns how many are damaged.
int CountingHeapCheckGuards();
// Releases every live block and zeroes the counters.
void CountingHeapReset();
