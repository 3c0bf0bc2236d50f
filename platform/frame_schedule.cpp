// The virtual clock's frame schedule: the grid, the chosen times between its points, and the
// parsing of the times a user asks for.
#include "platform/frame_schedule.h"

#include <algorithm>

#include "platform/choices.h"

// Every field is reset first, so nextAt, showStarted, showBase and nextGrid start at zero and at
// is a copy of the caller's list.
void FrameScheduleInit(FrameSchedule* s, uint64_t unitsPerSecond, uint32_t fps, const std::vector<uint32_t>& at) {
  *s = FrameSchedule{};
  s->unitsPerSecond = unitsPerSecond;
  s->fps = fps;
  s->at = at;
}

// Multiplying before dividing keeps the fraction exact: with 1,000,000 units per second and 30
// fps, frame 1 is 33,333 and frame 3 exactly 100,000.
uint64_t FrameGridUnits(const FrameSchedule* s, uint64_t k) { return k * s->unitsPerSecond / s->fps; }

uint64_t FrameLoadingNext(const FrameSchedule* s, uint64_t now) {
  // With the same numbers, unitsPerMs is 1000, and now 0 gives 33,333, rounded up to 34,000.
  const uint64_t unitsPerMs = s->unitsPerSecond / 1000;
  const uint64_t next = now + s->unitsPerSecond / s->fps;
  return (next + unitsPerMs - 1) / unitsPerMs * unitsPerMs;
}

void FrameShowStart(FrameSchedule* s, uint64_t now, uint32_t elapsedMs) {
  s->showStarted = true;
  // Backdating now by elapsedMs makes FrameShowUnits(now) equal elapsedMs whole milliseconds;
  // nextGrid restarts at frame 0.
  s->showBase = now - uint64_t(elapsedMs) * (s->unitsPerSecond / 1000);
  s->nextGrid = 0;
}

uint64_t FrameShowUnits(const FrameSchedule* s, uint64_t now) { return now - s->showBase; }

// A chosen frame is taken only when the show's own millisecond count and the clock agree on it.
bool FrameIsChosen(const FrameSchedule* s, uint64_t now, uint32_t elapsedMs) {
  // Both counts must agree, so a chosen time that matches in ms but not exactly in units is not
  // taken.
  return s->nextAt < s->at.size() && elapsedMs == s->at[s->nextAt] &&
         FrameShowUnits(s, now) == uint64_t(s->at[s->nextAt]) * (s->unitsPerSecond / 1000);
}

void FrameTaken(FrameSchedule* s) { s->nextAt += 1; }

bool FrameAllTaken(const FrameSchedule* s) { return s->nextAt >= s->at.size(); }

uint64_t FrameNext(FrameSchedule* s, uint64_t now) {
  const uint64_t show = FrameShowUnits(s, now);
  while (FrameGridUnits(s, s->nextGrid) <= show) s->nextGrid += 1;
  uint64_t next = FrameGridUnits(s, s->nextGrid);
  if (s->nextAt < s->at.size()) {
    const uint64_t at = uint64_t(s->at[s->nextAt]) * (s->unitsPerSecond / 1000);
    // A chosen time replaces the grid point only when strictly between them; a chosen time on a
    // grid point is drawn as that grid frame.
    if (at > show && at < next) next = at;
  }
  return s->showBase + next;
}

bool FrameTimesParse(const std::string& list, uint32_t endMs, std::vector<uint32_t>* times, std::string* error) {
  times->clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // An empty item, as from ",," or a trailing comma, fails WholeNumberParse and is reported.
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    uint32_t ms;
    if (!WholeNumberParse(item, &ms) || ms >= endMs) {
      *error = "\"" + item + "\" is not a show time in ms from 0 to " + std::to_string(endMs - 1);
      return false;
    }
    times->push_back(ms);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Sorting and then dropping repeats gives the ascending, repeat-free order that FrameSchedule.at
  // keeps.
  std::sort(times->begin(), times->end());
  times->erase(std::unique(times->begin(), times->end()), times->end());
  return true;
}

bool FrameFpsParse(const std::string& text, uint32_t* fps) {
  uint32_t value;
  if (!WholeNumberParse(text, &value) || value < 1 || value > FrameFpsMax) return false;
  *fps = value;
  return true;
}
