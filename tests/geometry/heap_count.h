// Live heap blocks as far as the test platform can count them, to catch leaks and lost sources.
#pragma once
#include <cstdint>

// Blocks allocated through the platform heap and not yet released; -1 where the backend keeps
// no count (the real Windows heap), in which case leak checks are skipped.
int64_t LiveHeapBlocks();
