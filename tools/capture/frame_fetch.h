// The capture's frame fetch: frames drawn into the target's pbuffers in turn, each read back on a
// thread of its own once rasterized and handed to the sink while the show thread draws the next.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/offline/egl_target.h"

struct FrameSink;

// Pbuffers the frames are drawn into in turn: while one frame is fetched, the next is rasterized
// and the one after drawn.
constexpr int32_t FrameTurns = 3;

struct FrameFetch {
  FrameSink* sink = nullptr;
  int32_t turnsWanted = FrameTurns;
  bool refused = false;  // the target had no pbuffers in turn: frames are read at once, not asked again
  bool running = false;  // the fetch thread runs
  // A frame taken is fetched by the fetch thread once rasterized; turn i's pbuffer is not drawn
  // into again before its frame is fetched. Guarded by lock.
  struct Turn {
    EglTarget* target;
    void* surface;
    void* fence;     // after the frame's commands
    uint8_t* frame;  // the sink's buffer it goes into
    uint64_t number;
    bool taken;      // not yet fetched
  } turns[EglMaxTurns] = {};
  std::deque<int32_t> toFetch;  // turns, oldest first
  bool failed = false, stop = false;
  std::mutex lock;
  std::condition_variable changed;
  pthread_t thread;
  // Where the time went, seconds.
  double fetchCpu = 0, rasterWait = 0;  // the fetch thread's CPU, and its wait for the rasterizer
  double readbackWall = 0, readbackCpu = 0;  // the show thread's reads, or its waits for a fetch
};

// Takes the frame just drawn, into `frame` (a buffer of the sink) as frame `number`: the fetch
// thread reads it once rasterized while the show thread draws the next frame into the next
// pbuffer, so that drawing, rasterizing, reading and writing overlap. Without the pbuffers (no
// target, or none to be had) the frame is read at once. False, with *error, when the fetch
// thread cannot start and the frame is not taken; a later failure sets *error (when empty) and
// the frame counts as taken.
bool FrameFetchTake(FrameFetch* fetch, EglTarget* target, int32_t width, int32_t height, uint8_t* frame,
                    uint64_t number, std::string* error);
// Waits until the frame of turn `index`, or of every turn (-1), is fetched; false once any frame
// could not be read back.
bool FrameFetchAwait(FrameFetch* fetch, int32_t index);
// Ends the fetch thread once every frame handed to it is fetched.
void FrameFetchStop(FrameFetch* fetch);
