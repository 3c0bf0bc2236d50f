// The injection counter of test builds: reads the call to fail from the environment once and
// announces it when it comes.
#include "platform/fault/fault.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const PointNames[FaultPointCount] = {
    "dialog", "window", "pixelformat", "context", "makecurrent", "displaymode", "timer",
    "thread", "audioopen", "audiowrite", "heap", "file", "pipe"};

struct Plan {
  long long failAt;  // 0: never
  bool counted[FaultPointCount];
};

// Read on first use: the counter may be reached before main, from any thread.
const Plan& ThePlan() {
  static const Plan plan = [] {
    Plan p{};
    const char* at = std::getenv("QV_FAULT_AT");
    p.failAt = at ? std::atoll(at) : 0;
    const char* only = std::getenv("QV_FAULT_POINTS");
    for (uint32_t i = 0; i < FaultPointCount; ++i) {
      if (!only || !*only) {
        p.counted[i] = true;
        continue;
      }
      // A comma-separated list of names.
      const size_t length = std::strlen(PointNames[i]);
      for (const char* s = only; *s;) {
        const char* end = std::strchr(s, ',');
        const size_t n = end ? size_t(end - s) : std::strlen(s);
        if (n == length && std::strncmp(s, PointNames[i], n) == 0) p.counted[i] = true;
        if (!end) break;
        s = end + 1;
      }
    }
    return p;
  }();
  return plan;
}

std::atomic<long long> calls{0};

}  // namespace

bool FaultFails(FaultPoint point) {
  const Plan& plan = ThePlan();
  if (plan.failAt <= 0 || point >= FaultPointCount || !plan.counted[point]) return false;
  if (calls.fetch_add(1) + 1 != plan.failAt) return false;
  // Straight to the descriptor: the heap or stdio may be what is failing.
  char line[96];
  int n = std::snprintf(line, sizeof line, "fault injected: call %lld, %s\n", plan.failAt, PointNames[point]);
  if (n > 0 && write(2, line, size_t(n)) < 0) {
  }
  // The reason a real failure of that kind gives, so that the message read is the users' one.
  errno = point == FaultFileWrite ? ENOSPC : point == FaultPipeWrite ? EPIPE : point == FaultHeap ? ENOMEM : EIO;
  return true;
}

void* FaultCalloc(size_t count, size_t size) {
  if (FaultFails(FaultHeap)) return nullptr;
  return std::calloc(count, size);
}
