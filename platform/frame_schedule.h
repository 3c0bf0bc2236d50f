// The virtual clock's frame schedule, shared by quorvask-capture and the page: when each frame of
// a run on chosen show times is drawn, and the list of those times as a user gives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A run frame for frame on a virtual clock: a grid of `fps` frames per second of show time, plus
// the chosen times in between. Clock units are 1/unitsPerSecond s; a millisecond must be whole.
struct FrameSchedule {
  uint64_t unitsPerSecond;
  uint32_t fps;                 // 1 to 240
  std::vector<uint32_t> at;     // chosen show times, ms, ascending, no repeats
  size_t nextAt;                // the next chosen time not yet drawn
  bool showStarted;
  uint64_t showBase;            // clock units at show time 0
  uint64_t nextGrid;            // index of the next frame on the grid
};

constexpr uint32_t FrameFpsMax = 240;

void FrameScheduleInit(FrameSchedule* s, uint64_t unitsPerSecond, uint32_t fps, const std::vector<uint32_t>& at);

// Show time, in clock units, of frame k on the grid: an exact fraction rounded down.
uint64_t FrameGridUnits(const FrameSchedule* s, uint64_t k);

// While the show loads: one frame period per loading step, landing on a whole millisecond so that
// the show starts exactly on a tick.
uint64_t FrameLoadingNext(const FrameSchedule* s, uint64_t now);

// The show's first frame is being drawn at clock time `now`, `elapsedMs` into the show.
void FrameShowStart(FrameSchedule* s, uint64_t now, uint32_t elapsedMs);

// Show time of the frame being drawn, in units (after FrameShowStart).
uint64_t FrameShowUnits(const FrameSchedule* s, uint64_t now);

// Whether the frame drawn at `now`, `elapsedMs` into the show, is the next chosen one.
bool FrameIsChosen(const FrameSchedule* s, uint64_t now, uint32_t elapsedMs);

// The frame at `now` has been dealt with (a chosen one taken with FrameTaken first): the clock
// time of the next frame, the next point of the grid or a chosen time before it.
uint64_t FrameNext(FrameSchedule* s, uint64_t now);
void FrameTaken(FrameSchedule* s);
bool FrameAllTaken(const FrameSchedule* s);

// A list of show times "MS,MS,...", each a whole number of ms from 0 to endMs - 1, into *times
// sorted with repeats dropped. On a mistake: false, and the item at fault in *error.
bool FrameTimesParse(const std::string& list, uint32_t endMs, std::vector<uint32_t>* times, std::string* error);

// A whole number from 1 to FrameFpsMax.
bool FrameFpsParse(const std::string& text, uint32_t* fps);
