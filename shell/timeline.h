// The timeline scheduler: one timer per schedule entry, active entries drawn every frame.
#pragma once
#include <cstdint>

struct PlatformWindow;

// Instant entries (endMs 0) call `instant`; interval entries call `interval` with their local time.
union TimelineCallback {
  void (*instant)();
  void (*interval)(int32_t localMs);
};

struct TimelineEntry {
  TimelineCallback callback;
  uint32_t startMs;
  uint32_t endMs;  // 0: instant entry
  int32_t active;
};

constexpr int TimelineSize = 80;  // record 0 unused; ids 1 to 79 are timer ids
extern TimelineEntry Timeline[TimelineSize];

extern uint32_t ShowElapsedMs;

// False when a timer cannot be set.
bool ArmTimeline(PlatformWindow* window);
// False when the timer that ends an interval entry cannot be set.
bool OnTimelineTimer(PlatformWindow* window, uintptr_t id);
void DrawFrame();
