// Live heap blocks from the headless backend's own record of allocations and releases.
#include "platform/offline/offline.h"
#include "tests/geometry/heap_count.h"

int64_t LiveHeapBlocks() {
  const OfflineRecord& record = OfflineRecorded();
  return record.allocations - record.frees;
}
