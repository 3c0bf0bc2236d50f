// What the loader promises about every song it returns, checked by the fuzz targets.
#pragma once

struct Song;

// For checks and bookkeeping, which are not what is fuzzed: no coverage feedback from them (it
// would steer the fuzzer toward nothing), and no cost of tracing their comparisons.
#define NOT_FUZZED __attribute__((no_sanitize("coverage")))

// Stops the run with a crash the fuzzer reports when the condition does not hold.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

NOT_FUZZED void CheckSong(const Song* song);
