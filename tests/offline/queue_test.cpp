// The message queue, timers and windows of the headless backend on its virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "platform/offline/offline.h"
#include "platform/platform.h"

namespace {

struct Seen {
  uint32_t message;
  uintptr_t wParam;
  uint32_t tick;
};
std::vector<Seen> seen;
intptr_t createResult;

intptr_t RecordingProc(PlatformWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  seen.push_back({message, wParam, PlatformGetTickCount()});
  if (message == WmCreate) return createResult;
  if (message == WmTimer) PlatformKillTimer(window, wParam);
  return PlatformDefWindowProc(window, message, wParam, lParam);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OfflineReset();
    seen.clear();
    createResult = 0;
    ASSERT_TRUE(PlatformRegisterClass(nullptr, "quorvask", 0x23, RecordingProc, "MainIcon"));
  }
  PlatformWindow* Create(uint32_t style = WindowStyleWindowed, int32_t w = 646, int32_t h = 505) {
    int32_t at = style == WindowStyleWindowed ? int32_t(UseDefaultPosition) : 0;
    return PlatformCreateWindow(nullptr, "quorvask", "quorvask", style, at, at, w, h);
  }
  // Drains the queue at the present clock, dispatching like the program's loops.
  std::vector<PlatformMessage> Drain() {
    std::vector<PlatformMessage> out;
    PlatformMessage m;
    while (PlatformPeekMessage(&m)) {
      out.push_back(m);
      if (m.message != WmQuit) PlatformDispatchMessage(&m);
    }
    return out;
  }
  void AdvanceMs(uint64_t ms) { OfflineAdvanceTo(OfflineNow() + ms * OfflineUnitsPerMs); }
};

TEST_F(QueueTest, CreateSendsWmCreateInsideAndSizesTheClientArea) {
  PlatformWindow* window = Create();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WmCreate);
  const OfflineRecord& r = OfflineRecorded();
  // The windowed frame: 2 * 3 wide, 2 * 3 + 19 high; the client area is what the shell chose.
  EXPECT_EQ(r.window.clientWidth, 640);
  EXPECT_EQ(r.window.clientHeight, 480);
  EXPECT_FALSE(r.window.visible);
  PlatformShowWindow(window, SwShowNormal);
  EXPECT_TRUE(OfflineRecorded().window.visible);

  // Full screen: no frame, at the origin.
  OfflineReset();
  ASSERT_TRUE(PlatformRegisterClass(nullptr, "quorvask", 0x23, RecordingProc, nullptr));
  ASSERT_NE(Create(WindowStyleFullScreen, 1024, 768), nullptr);
  EXPECT_EQ(OfflineRecorded().window.clientWidth, 1024);
  EXPECT_EQ(OfflineRecorded().window.rect.left, 0);
}

TEST_F(QueueTest, CreationFailures) {
  createResult = -1;  // the procedure refuses creation
  EXPECT_EQ(Create(), nullptr);
  createResult = 0;
  OfflineFailCreateWindow(true);
  EXPECT_EQ(Create(), nullptr);
  OfflineReset();  // no class registered
  EXPECT_EQ(PlatformCreateWindow(nullptr, "quorvask", "quorvask", 0, 0, 0, 10, 10), nullptr);
}

TEST_F(QueueTest, PostedThenQuitThenDueTimersInOrder) {
  PlatformWindow* w = Create();
  seen.clear();
  PlatformSetTimer(w, 5, 30);
  PlatformSetTimer(w, 3, 20);
  PlatformSetTimer(w, 7, 20);  // same due time as 3, set later
  PlatformSetTimer(w, 9, 0);   // fires at the smallest delay
  PlatformSetTimer(w, 11, 5);  // likewise, set later
  PlatformSetTimer(w, 4, 100);
  PlatformSetTimer(w, 4, 15);  // re-arming replaces the first setting
  OfflinePostEvent(OfflineEventKeyDown, VkEscape);
  PlatformPostQuitMessage(3);

  // Nothing due yet: the posted key, then quit, then nothing; the queue never waits.
  std::vector<PlatformMessage> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].message, WmKeyDown);
  EXPECT_EQ(got[0].wParam, VkEscape);
  EXPECT_EQ(got[1].message, WmQuit);
  EXPECT_EQ(got[1].wParam, 3u);

  AdvanceMs(9);
  EXPECT_TRUE(Drain().empty());
  AdvanceMs(100);  // everything is overdue at once: delivered by due time, ties in set order
  got = Drain();
  std::vector<uintptr_t> ids;
  for (const PlatformMessage& m : got) {
    EXPECT_EQ(m.message, WmTimer);
    ids.push_back(m.wParam);
  }
  EXPECT_EQ(ids, (std::vector<uintptr_t>{9, 11, 4, 3, 7, 5}));
}

TEST_F(QueueTest, TimerFiresAtFirstCheckAfterDueAndRepeatsUntilKilled) {
  PlatformWindow* w = Create();
  const uint32_t start = PlatformGetTickCount();
  PlatformSetTimer(w, 1, 50);
  for (int frame = 0; frame < 5; ++frame) {
    AdvanceMs(17);
    PlatformMessage m;
    bool got = PlatformPeekMessage(&m);
    EXPECT_EQ(got, frame == 2) << "frame " << frame;  // due at 50, seen at 51
    if (got) {
      EXPECT_EQ(PlatformGetTickCount() - start, 51u);
    }
  }
  // A timer left alive comes again, one message however many periods passed.
  AdvanceMs(500);
  EXPECT_EQ(Drain().size(), 1u);
  PlatformKillTimer(w, 1);
  AdvanceMs(500);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(QueueTest, CloseReachesDestroyThroughDefaultHandlingAndKillsTimers) {
  PlatformWindow* w = Create();
  PlatformSetTimer(w, 2, 10);
  seen.clear();
  OfflineScriptEvent(OfflineEventClose, 0, -1, 40);  // at tick 40
  AdvanceMs(30);
  Drain();  // the timer's message only (the procedure kills it)
  PlatformSetTimer(w, 2, 10);
  AdvanceMs(20);
  Drain();
  std::vector<uint32_t> messages;
  for (const Seen& s : seen) messages.push_back(s.message);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WmTimer, WmClose, WmDestroy}));
  EXPECT_TRUE(OfflineRecorded().window.destroyed);
  AdvanceMs(100);
  EXPECT_TRUE(Drain().empty());  // its timer died with it
}

TEST_F(QueueTest, ScriptedKeyAtASwap) {
  PlatformWindow* w = Create();
  PlatformDc* dc = PlatformGetDc(w);
  OfflineScriptEvent(OfflineEventKeyDown, 'A', 2, -1);
  std::vector<size_t> keysAfterSwap;
  for (int i = 0; i < 4; ++i) {
    keysAfterSwap.push_back(Drain().size());
    PlatformSwapBuffers(dc);  // no context: the clock still moves a frame
  }
  EXPECT_EQ(keysAfterSwap, (std::vector<size_t>{0, 0, 1, 0}));
  EXPECT_EQ(OfflineNow(), 4 * OfflineUnitsPerSecond / 60);
  PlatformReleaseDc(w, dc);
}

}  // namespace
