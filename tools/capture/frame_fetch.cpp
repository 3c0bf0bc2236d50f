// The capture's fetch thread and the turns of pbuffers it reads, and the plain read without them.
#include "tools/capture/frame_fetch.h"

#include <time.h>

#include "platform/fault/fault.h"
#include "platform/gl.h"
#include "tools/capture/frame_sink.h"
#include "tools/capture/process.h"

namespace {

// The fetch thread: reads each turn's frame once rasterized and hands it to the sink.
void FetchMain(FrameFetch* f) {
  std::unique_lock<std::mutex> hold(f->lock);
  for (;;) {
    f->changed.wait(hold, [&] { return !f->toFetch.empty() || f->stop; });
    if (f->toFetch.empty()) break;
    FrameFetch::Turn t = f->turns[f->toFetch.front()];
    hold.unlock();
    const double wall0 = Seconds(CLOCK_MONOTONIC);
    EglFenceWait(t.fence);
    const double waited = Seconds(CLOCK_MONOTONIC) - wall0;
    const bool read = EglTargetReadTurn(t.target, t.surface, t.frame);
    FrameSinkSubmit(f->sink, t.frame, t.number);
    hold.lock();
    f->rasterWait += waited;
    f->failed = f->failed || !read;
    f->turns[f->toFetch.front()].taken = false;
    f->toFetch.pop_front();
    f->changed.notify_all();
  }
  f->fetchCpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
}

void* FetchStart(void* fetch) {
  FetchMain(static_cast<FrameFetch*>(fetch));
  return nullptr;
}

}  // namespace

bool FrameFetchAwait(FrameFetch* f, int32_t index) {
  const double wall0 = Seconds(CLOCK_MONOTONIC);
  std::unique_lock<std::mutex> hold(f->lock);
  f->changed.wait(hold, [&] {
    for (int32_t i = 0; i < EglMaxTurns; ++i)
      if ((index < 0 || i == index) && f->turns[i].taken) return false;
    return true;
  });
  f->readbackWall += Seconds(CLOCK_MONOTONIC) - wall0;
  return !f->failed;
}

void FrameFetchStop(FrameFetch* f) {
  if (!f->running) return;
  {
    std::lock_guard<std::mutex> hold(f->lock);
    f->stop = true;
    f->changed.notify_all();
  }
  pthread_join(f->thread, nullptr);
  f->running = false;
}

bool FrameFetchTake(FrameFetch* f, EglTarget* target, int32_t width, int32_t height, uint8_t* frame,
                    uint64_t number, std::string* error) {
  if (!f->running && !f->refused && target) {
    // Asked once: a refusal would otherwise make and free the full-size pbuffers every frame.
    f->refused = !EglTargetAddTurns(target, f->turnsWanted);
    if (!f->refused) {
      if (FaultFails(FaultThread) || pthread_create(&f->thread, nullptr, FetchStart, f) != 0) {
        *error = "cannot start the frame fetch thread";  // the capture ends here
        return false;
      }
      f->running = true;
      pthread_setname_np(f->thread, "qv-frame-fetch");  // told apart in top and perf
    }
  }
  if (f->running && target && target->turnCount) {
    {
      std::lock_guard<std::mutex> hold(f->lock);
      void* fence = EglFenceAfterCommands();  // also hands the frame to the rasterizer
      if (!fence) glFinish();
      f->turns[target->turn] = {target, target->surface, fence, frame, number, true};
    }
    // The pbuffer drawn into next must be fetched, and this one left, before the fetch thread
    // can make it current in its own context.
    if (!FrameFetchAwait(f, (target->turn + 1) % target->turnCount) && error->empty())
      *error = "a frame could not be read back";
    const int32_t drawn = target->turn;
    if (!EglTargetTurn(target) && error->empty()) *error = "cannot draw into the next frame buffer";
    std::lock_guard<std::mutex> hold(f->lock);
    f->toFetch.push_back(drawn);
    f->changed.notify_all();
    return true;
  }
  const double wall1 = Seconds(CLOCK_MONOTONIC), cpu1 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);  // the fastest read here
  f->readbackWall += Seconds(CLOCK_MONOTONIC) - wall1;
  f->readbackCpu += Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu1;
  FrameSinkSubmit(f->sink, frame, number);
  return true;
}
