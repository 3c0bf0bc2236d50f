// The browser program's entry. Normally it just runs the program on real time. Asked by the page
// for frames at chosen show times (?frames=...&report=1), it runs the show on a virtual clock
// instead, on the same frame schedule as quorvask-capture, hands each chosen frame to the page
// and ends the show after the last. Asked for a frame rate alone (?fps=N&report=1), it runs the
// whole show on the virtual clock, to its own end.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/frame_schedule.h"
#include "platform/glff/es.h"
#include "platform/web/web_backend.h"
#include "shell/program.h"
#include "shell/timeline.h"

// The test parameters as the page gives them ("" when not asked for), and a mistake in them.
EM_JS(int, WebTestParameterBytes, (const char* name), {
  const s = Module.page.testParameter(UTF8ToString(name));
  return s === null ? -1 : lengthBytesUTF8(s) + 1;
});
EM_JS(void, WebTestParameterCopy, (const char* name, char* out, int bytes),
      { stringToUTF8(Module.page.testParameter(UTF8ToString(name)), out, bytes); });
EM_JS(void, WebTestParameterWrong, (const char* text), { Module.page.testParameterWrong(UTF8ToString(text)); });
EM_JS(void, WebFrameCaptured, (int showMs, const uint8_t* rgba, int width, int height),
      { Module.page.frameCaptured(showMs, HEAPU8.slice(rgba, rgba + width * height * 4), width, height); });
EM_JS(void, WebShowStarted, (), { Module.page.showStarted(); });
EM_JS(void, WebShowClock, (int showMs), { Module.page.showClock(showMs); });
EM_JS(void, WebProgramEnded, (int code), { Module.page.programEnded(code); });

namespace {

constexpr uint32_t ShowEndMs = 171700;

FrameSchedule Frames;
std::vector<uint8_t> Pixels;

bool TestParameter(const char* name, std::string* value) {
  const int bytes = WebTestParameterBytes(name);
  if (bytes < 0) return false;
  std::vector<char> text(size_t(bytes), 0);
  WebTestParameterCopy(name, text.data(), bytes);
  *value = text.data();
  return true;
}

// Real time: tells the page when the show's first frame is on the screen, and its show time.
uint64_t OnSwapWatch(const WebSwap* swap) {
  static bool told;
  if (LoadingActive != 0 || swap->index < uint64_t(PrecalcStepCount)) return 0;
  if (!told) {
    told = true;
    WebShowStarted();
  }
  WebShowClock(int(ShowElapsedMs));
  return 0;
}

uint64_t OnSwap(const WebSwap* swap) {
  FrameSchedule* s = &Frames;
  if (LoadingActive != 0 || swap->index < uint64_t(PrecalcStepCount)) return FrameLoadingNext(s, swap->now);
  if (!s->showStarted) FrameShowStart(s, swap->now, ShowElapsedMs);
  if (swap->hasContext && FrameIsChosen(s, swap->now, ShowElapsedMs)) {
    Pixels.resize(size_t(swap->width) * swap->height * 4);
    ES(ReadPixels)(0, 0, swap->width, swap->height, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
    WebFrameCaptured(int(ShowElapsedMs), Pixels.data(), swap->width, swap->height);
    FrameTaken(s);
  }
  const uint64_t next = FrameNext(s, swap->now);
  static bool stopPosted;
  if (!s->at.empty() && FrameAllTaken(s) && !stopPosted) {
    WebPostKey(VkEscape);  // nothing more to capture: end the show
    stopPosted = true;
  }
  return next;
}

}  // namespace

int main() {
  std::string frames, fps, error;
  std::vector<uint32_t> at;
  uint32_t framesPerSecond = 60;
  if (TestParameter("frames", &frames) && !FrameTimesParse(frames, ShowEndMs, &at, &error)) {
    WebTestParameterWrong(("frames=" + frames + ": " + error).c_str());
    WebProgramEnded(2);
    return 2;
  }
  const bool virtualClock = TestParameter("fps", &fps);
  if (virtualClock && !FrameFpsParse(fps, &framesPerSecond)) {
    WebTestParameterWrong(("fps=" + fps + ": give a whole number of frames per second of show from 1 to " +
                           std::to_string(FrameFpsMax)).c_str());
    WebProgramEnded(2);
    return 2;
  }
  if (virtualClock || !at.empty()) {
    FrameScheduleInit(&Frames, WebUnitsPerSecond, framesPerSecond, at);
    WebSetSwapHook(OnSwap, true);
  } else {
    WebSetSwapHook(OnSwapWatch, false);
  }
  const int32_t exitCode = ProgramMain(nullptr, nullptr, "", SwShowNormal);
  WebProgramEnded(exitCode);
  return exitCode;
}
