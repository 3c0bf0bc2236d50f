// The emulated message queue: the order messages come in, and the timers, case by case.
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The queue never looks into a window: two distinct addresses stand for two windows.
PlatformWindow* const WindowA = reinterpret_cast<PlatformWindow*>(0x1000);
PlatformWindow* const WindowB = reinterpret_cast<PlatformWindow*>(0x2000);

// Every message waiting at nowMs, as "A1" (window and timer id) for timers, in the order taken.
std::vector<std::string> Drain(MessageQueue* queue, uint64_t nowMs) {
  std::vector<std::string> taken;
  PlatformMessage m;
  while (QueueTake(queue, nowMs, &m)) {
    EXPECT_EQ(m.message, WmTimer);
    taken.push_back((m.window == WindowA ? "A" : "B") + std::to_string(m.wParam));
  }
  return taken;
}

TEST(MessageQueue, PostedInOrderThenQuitOnceThenTimers) {
  MessageQueue queue{};
  QueueSetTimer(&queue, WindowA, 1, 10, 0);
  QueuePost(&queue, {WindowA, WmKeyDown, VkEscape, 0});
  QueuePostQuit(&queue, 3);
  QueuePost(&queue, {WindowB, WmClose, 0, 0});
  PlatformMessage m;
  std::vector<uint32_t> kinds;
  std::vector<uintptr_t> params;
  while (QueueTake(&queue, 100, &m)) {
    kinds.push_back(m.message);
    params.push_back(m.wParam);
  }
  EXPECT_EQ(kinds, (std::vector<uint32_t>{WmKeyDown, WmClose, WmQuit, WmTimer}));
  EXPECT_EQ(params, (std::vector<uintptr_t>{VkEscape, 0, 3, 1}));
  QueuePostQuit(&queue, -1);  // the exit code travels as the system's unsigned parameter
  ASSERT_TRUE(QueueTake(&queue, 100, &m));
  EXPECT_EQ(m.wParam, uintptr_t(0xFFFFFFFFu));
}

// One timeline per case: at each step's time, an action on the queue, or a drain whose messages
// must be exactly those listed.
TEST(MessageQueue, Timers) {
  enum Op { Set, Kill, Destroyed, Take };
  struct Step {
    uint64_t atMs;
    Op op;
    PlatformWindow* window;
    uintptr_t id;
    uint32_t delayMs;                 // Set
    std::vector<std::string> expect;  // Take
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"due at its delay, not before",
       {{0, Set, WindowA, 1, 50, {}}, {49, Take, nullptr, 0, 0, {}}, {50, Take, nullptr, 0, 0, {"A1"}},
        {50, Take, nullptr, 0, 0, {}}}},
      {"a delay of 0, or under the smallest, fires at the smallest",
       {{0, Set, WindowA, 1, 0, {}}, {0, Set, WindowA, 2, 9, {}}, {9, Take, nullptr, 0, 0, {}},
        {10, Take, nullptr, 0, 0, {"A1", "A2"}}}},
      {"a delay beyond 2^31-1 ms is cut to it",
       {{0, Set, WindowA, 1, 0xFFFFFFFFu, {}}, {0x7FFFFFFE, Take, nullptr, 0, 0, {}},
        {0x7FFFFFFF, Take, nullptr, 0, 0, {"A1"}}}},
      // The system's timer keeps its own pace: a message seen late does not delay the next one.
      {"the next period counts from the due time, not from when the message was taken",
       {{0, Set, WindowA, 1, 100, {}}, {130, Take, nullptr, 0, 0, {"A1"}}, {199, Take, nullptr, 0, 0, {}},
        {200, Take, nullptr, 0, 0, {"A1"}}}},
      {"periods that passed unseen make one message, and the timer counts afresh",
       {{0, Set, WindowA, 1, 10, {}}, {55, Take, nullptr, 0, 0, {"A1"}}, {64, Take, nullptr, 0, 0, {}},
        {65, Take, nullptr, 0, 0, {"A1"}}}},
      {"overdue timers by due time, equal times in the order set",
       {{0, Set, WindowA, 5, 30, {}}, {0, Set, WindowA, 3, 20, {}}, {0, Set, WindowA, 7, 20, {}},
        {5, Set, WindowB, 9, 15, {}}, {100, Take, nullptr, 0, 0, {"A3", "A7", "B9", "A5"}}}},
      {"setting a timer again replaces it and its place among equals",
       {{0, Set, WindowA, 4, 100, {}}, {0, Set, WindowA, 5, 15, {}}, {0, Set, WindowA, 4, 15, {}},
        {20, Take, nullptr, 0, 0, {"A5", "A4"}}, {110, Take, nullptr, 0, 0, {"A5", "A4"}}}},
      {"set again before it fires, it counts from the new setting",
       {{0, Set, WindowA, 1, 50, {}}, {40, Set, WindowA, 1, 50, {}}, {50, Take, nullptr, 0, 0, {}},
        {90, Take, nullptr, 0, 0, {"A1"}}}},
      {"a killed timer never comes; the same id on another window lives on",
       {{0, Set, WindowA, 1, 10, {}}, {0, Set, WindowB, 1, 10, {}}, {5, Kill, WindowA, 1, 0, {}},
        {10, Take, nullptr, 0, 0, {"B1"}}}},
      {"killed after it fell due, its message is not delivered",
       {{0, Set, WindowA, 1, 10, {}}, {20, Kill, WindowA, 1, 0, {}}, {20, Take, nullptr, 0, 0, {}}}},
      {"a destroyed window's timers die with it",
       {{0, Set, WindowA, 1, 10, {}}, {0, Set, WindowA, 2, 30, {}}, {0, Set, WindowB, 1, 20, {}},
        {5, Destroyed, WindowA, 0, 0, {}}, {100, Take, nullptr, 0, 0, {"B1"}}}},
      {"the timer a message came from, killed and set anew, as the schedule does",
       {{0, Set, WindowA, 1, 100, {}}, {117, Take, nullptr, 0, 0, {"A1"}}, {117, Kill, WindowA, 1, 0, {}},
        {117, Set, WindowA, 1, 300, {}}, {416, Take, nullptr, 0, 0, {}}, {417, Take, nullptr, 0, 0, {"A1"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageQueue queue{};
    for (const Step& s : c.steps) {
      switch (s.op) {
        case Set: QueueSetTimer(&queue, s.window, s.id, s.delayMs, s.atMs); break;
        case Kill: QueueKillTimer(&queue, s.window, s.id); break;
        case Destroyed: QueueKillWindowTimers(&queue, s.window); break;
        case Take: EXPECT_EQ(Drain(&queue, s.atMs), s.expect) << "taken at " << s.atMs << " ms"; break;
      }
    }
  }
}

// A window procedure that notes what it can see of its own destruction from inside WmDestroy,
// and asks for a close and a timer there, as a careless one might.
struct DestroyWatch {
  MessageQueue* queue;
  bool destroyed;  // the window's flag, as a backend's record holds it
  int calls, destroys;
  bool markedBefore, closedInside, timerInside;
  size_t timersLeft;
} Watch;

intptr_t WatchProc(PlatformWindow* window, uint32_t message, uintptr_t, intptr_t) {
  Watch.calls++;
  if (message != WmDestroy) return 7;
  if (++Watch.destroys > 1) return 0;  // a close that went round again: seen by the test, not repeated
  Watch.markedBefore = Watch.destroyed;
  Watch.timersLeft = 0;
  for (const QueueTimer& t : Watch.queue->timers) Watch.timersLeft += t.window == window;
  Watch.timerInside = QueueWindowSetTimer(Watch.queue, window, Watch.destroyed, 9, 10, 0);
  Watch.closedInside = QueueWindowClose(Watch.queue, window, WatchProc, &Watch.destroyed);
  return 0;
}

TEST(MessageQueue, WindowCloseDestroysOnceInOneOrder) {
  MessageQueue queue{};
  Watch = DestroyWatch{};
  Watch.queue = &queue;
  QueueSetTimer(&queue, WindowA, 1, 10, 0);
  QueueSetTimer(&queue, WindowB, 1, 10, 0);
  EXPECT_EQ(QueueWindowDispatch({WindowA, WmKeyDown, 'A', 0}, WatchProc, Watch.destroyed), 7);
  EXPECT_TRUE(QueueWindowClose(&queue, WindowA, WatchProc, &Watch.destroyed));
  EXPECT_EQ(Watch.destroys, 1) << "WmDestroy more than once";
  EXPECT_TRUE(Watch.markedBefore) << "not marked destroyed before its WmDestroy";
  EXPECT_EQ(Watch.timersLeft, 0u) << "its timers still set in its WmDestroy";
  EXPECT_FALSE(Watch.closedInside) << "closed again from inside its WmDestroy";
  EXPECT_FALSE(Watch.timerInside) << "a timer set from inside its WmDestroy";
  EXPECT_FALSE(QueueWindowClose(&queue, WindowA, WatchProc, &Watch.destroyed));
  const int calls = Watch.calls;
  EXPECT_EQ(QueueWindowDispatch({WindowA, WmKeyDown, 'A', 0}, WatchProc, Watch.destroyed), 0);
  EXPECT_EQ(Watch.calls, calls) << "a destroyed window's procedure was called";
  EXPECT_EQ(Drain(&queue, 100), std::vector<std::string>{"B1"});
}

TEST(MessageQueue, ClearEmptiesEverything) {
  MessageQueue queue{};
  QueueSetTimer(&queue, WindowA, 1, 10, 0);
  QueuePost(&queue, {WindowA, WmKeyDown, 'A', 0});
  QueuePostQuit(&queue, 0);
  QueueClear(&queue);
  PlatformMessage m;
  EXPECT_FALSE(QueueTake(&queue, 1000, &m));
}

}  // namespace
