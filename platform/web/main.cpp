// The browser program's entry. Normally it just runs the program on real time. Asked by the page
// for frames at chosen show times (?frames=...), it runs the show on a virtual clock instead,
// frame for frame as the offline capture does (a grid of frames per second of show time, plus
// the chosen times), hands each chosen frame to the page and ends the show after the last.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/glff/es.h"
#include "platform/web/web_backend.h"
#include "shell/program.h"
#include "shell/timeline.h"

EM_JS(int, WebCaptureFps, (), { return Module.page.captureFps(); });
EM_JS(int, WebCaptureCount, (), { return Module.page.captureTimes().length; });
EM_JS(int, WebCaptureTime, (int i), { return Module.page.captureTimes()[i]; });
EM_JS(void, WebFrameCaptured, (int showMs, const uint8_t* rgba, int width, int height),
      { Module.page.frameCaptured(showMs, HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, WebShowStarted, (), { Module.page.showStarted(); });
EM_JS(void, WebProgramEnded, (int code), { Module.page.programEnded(code); });

namespace {

struct Capture {
  uint32_t fps;
  std::vector<uint32_t> at;  // show ms, ascending
  size_t nextAt;
  bool showStarted;
  uint64_t showBase;  // clock units at show time 0
  uint64_t nextGrid;
  bool stopPosted;
  std::vector<uint8_t> pixels;
};

Capture Frames;

uint64_t GridUnits(uint64_t k, uint32_t fps) { return k * WebUnitsPerSecond / fps; }

// Real time: tells the page when the show's first frame is on the screen.
uint64_t OnSwapWatch(const WebSwap* swap) {
  static bool told;
  if (!told && LoadingActive == 0 && swap->index >= uint64_t(PrecalcStepCount)) {
    told = true;
    WebShowStarted();
  }
  return 0;
}

uint64_t OnSwap(const WebSwap* swap) {
  Capture& c = Frames;
  const bool showFrame = LoadingActive == 0 && swap->index >= uint64_t(PrecalcStepCount);
  if (!showFrame) {
    // Loading: one frame period per step, landing on a whole millisecond so that the show
    // starts exactly on a tick.
    const uint64_t next = swap->now + WebUnitsPerSecond / c.fps;
    return (next + WebUnitsPerMs - 1) / WebUnitsPerMs * WebUnitsPerMs;
  }
  if (!c.showStarted) {
    c.showStarted = true;
    c.showBase = swap->now - uint64_t(ShowElapsedMs) * WebUnitsPerMs;
    c.nextGrid = 0;
  }
  const uint64_t show = swap->now - c.showBase;
  if (swap->hasContext && c.nextAt < c.at.size() && ShowElapsedMs == c.at[c.nextAt] &&
      show == uint64_t(c.at[c.nextAt]) * WebUnitsPerMs) {
    c.pixels.resize(size_t(swap->width) * swap->height * 4);
    ES(ReadPixels)(0, 0, swap->width, swap->height, GL_RGBA, GL_UNSIGNED_BYTE, c.pixels.data());
    WebFrameCaptured(int(c.at[c.nextAt]), c.pixels.data(), swap->width, swap->height);
    c.nextAt += 1;
  }
  while (GridUnits(c.nextGrid, c.fps) <= show) c.nextGrid += 1;
  uint64_t next = GridUnits(c.nextGrid, c.fps);
  if (c.nextAt < c.at.size()) {
    const uint64_t at = uint64_t(c.at[c.nextAt]) * WebUnitsPerMs;
    if (at > show && at < next) next = at;
  }
  if (c.nextAt >= c.at.size() && !c.stopPosted) {
    WebPostKey(VkEscape);  // nothing more to capture: end the show
    c.stopPosted = true;
  }
  return c.showBase + next;
}

}  // namespace

int main() {
  const int count = WebCaptureCount();
  if (count > 0) {
    Frames.fps = uint32_t(WebCaptureFps());
    if (Frames.fps == 0) Frames.fps = 60;
    for (int i = 0; i < count; ++i) Frames.at.push_back(uint32_t(WebCaptureTime(i)));
    WebSetSwapHook(OnSwap, true);
  } else {
    WebSetSwapHook(OnSwapWatch, false);
  }
  const int32_t exitCode = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  WebProgramEnded(exitCode);
  return exitCode;
}
