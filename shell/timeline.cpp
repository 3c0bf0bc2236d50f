// The timeline scheduler: one timer per schedule entry; active entries are drawn every frame.
#include "shell/timeline.h"

#include "platform/gl.h"
#include "platform/platform.h"
#include "shell/program_state.h"

uint32_t ShowElapsedMs;

bool ArmTimeline(PlatformWindow* window) {
  for (uintptr_t id = 1; id < TimelineSize; id++)
    if (!PlatformSetTimer(window, id, Timeline[id].startMs)) return false;
  return true;
}

bool OnTimelineTimer(PlatformWindow* window, uintptr_t id) {
  PlatformKillTimer(window, id);
  if (id == 0 || id >= TimelineSize) return true;
  TimelineEntry& entry = Timeline[id];
  if (entry.endMs == 0) {
    entry.callback.instant();
    return true;
  }
  if (entry.active) {
    entry.active = 0;
    return true;
  }
  // The duration counts from now, so the activation's lateness carries over to the end.
  if (!PlatformSetTimer(window, id, entry.endMs - entry.startMs)) return false;
  entry.active = 1;
  return true;
}

void DrawFrame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ShowElapsedMs = PlatformGetTickCount() - ShowStartTick;
  for (int id = 1; id < TimelineSize; id++) {
    const TimelineEntry& entry = Timeline[id];
    if (!entry.active) continue;
    glPushMatrix();
    entry.callback.interval(static_cast<int32_t>(ShowElapsedMs - entry.startMs));
    glPopMatrix();
  }
  glFlush();
}
