// GL contexts of the headless backend: a context draws into its window's client area, a swap
// shows the finished frame to the runner's hook and moves the clock where the hook says.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gl.h"
#include "platform/offline/offline.h"
#include "platform/platform.h"

namespace {

intptr_t PlainProc(PlatformWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) { return PlatformDefWindowProc(w, m, wp, lp); }

const PlatformPixelFormatRequest Request = {40, 1, PfdDrawToWindow | PfdSupportOpenGl | PfdDoubleBuffer,
                                            PfdTypeRgba, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0};

struct HookLog {
  std::vector<OfflineSwap> swaps;
  std::vector<uint8_t> centre;
};

uint64_t Hook(void* user, const OfflineSwap* swap) {
  HookLog* log = static_cast<HookLog*>(user);
  log->swaps.push_back(*swap);
  if (swap->hasContext) {
    uint8_t rgb[3];
    glReadPixels(swap->width / 2, swap->height / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    log->centre.push_back(rgb[1]);
  }
  return swap->now + 1000;  // an arbitrary step in clock units
}

TEST(OfflineGl, ContextFillsTheClientAreaAndSwapsReachTheHook) {
  OfflineReset();
  ASSERT_TRUE(PlatformRegisterClass(nullptr, "quorvask", 0x23, PlainProc, nullptr));
  PlatformWindow* w = PlatformCreateWindow(nullptr, "quorvask", "quorvask", WindowStyleWindowed,
                                           int32_t(UseDefaultPosition), int32_t(UseDefaultPosition), 646, 505);
  ASSERT_NE(w, nullptr);
  PlatformDc* dc = PlatformGetDc(w);
  EXPECT_EQ(PlatformGlCreateContext(dc), nullptr);  // no pixel format yet
  int32_t format = PlatformChoosePixelFormat(dc, &Request);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(PlatformSetPixelFormat(dc, format, &Request));
  PlatformGlContext* context = PlatformGlCreateContext(dc);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(PlatformGlMakeCurrent(dc, context));
  EXPECT_TRUE(OfflineRecorded().glContextCurrent);

  GLint viewport[4], alphaBits = -1;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  EXPECT_EQ(viewport[2], 640);
  EXPECT_EQ(viewport[3], 480);
  EXPECT_EQ(alphaBits, 0);

  HookLog log;
  OfflineSetSwapHook(Hook, &log);
  for (float green : {1.0f, 0.5f}) {
    glClearColor(0, green, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    PlatformSwapBuffers(dc);
  }
  PlatformGlMakeCurrent(dc, nullptr);
  EXPECT_FALSE(OfflineRecorded().glContextCurrent);
  PlatformSwapBuffers(dc);  // without a context: nothing to read, the clock still moves
  ASSERT_EQ(log.swaps.size(), 3u);
  EXPECT_EQ(log.centre, (std::vector<uint8_t>{255, 128}));
  EXPECT_TRUE(log.swaps[0].hasContext);
  EXPECT_FALSE(log.swaps[2].hasContext);
  EXPECT_EQ(log.swaps[1].index, 1u);
  EXPECT_EQ(log.swaps[2].now, 2000u);
  EXPECT_EQ(log.swaps[0].width, 640);
  EXPECT_EQ(OfflineNow(), 3000u);
  EXPECT_TRUE(PlatformGlDeleteContext(context));
  PlatformReleaseDc(w, dc);
}

}  // namespace
