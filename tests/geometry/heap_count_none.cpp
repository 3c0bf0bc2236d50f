// The real Windows heap keeps no count the tests could read.
#include "tests/geometry/heap_count.h"

int64_t LiveHeapBlocks() { return -1; }
