// The virtual clock's frame schedule: the times a user asks for, and the frames a run draws.
#include "platform/frame_schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t EndMs = 171700;
constexpr uint64_t Units = 441000;  // the clock of both backends: 1/441000 s
constexpr uint64_t UnitsPerMs = Units / 1000;

TEST(FrameTimes, ListsAsAUserGivesThem) {
  struct Case {
    const char* list;
    std::vector<uint32_t> times;  // empty: refused
    const char* fault;            // the item the message names
  } cases[] = {
      {"5000", {5000}, ""},
      {"40000,5000", {5000, 40000}, ""},
      {"5000,5000", {5000}, ""},  // a repeat would leave the clock waiting for a frame it has drawn
      {"0,171699,0", {0, 171699}, ""},
      {"171700", {}, "\"171700\""},  // the show has ended by then
      {"2147483648", {}, "\"2147483648\""},
      {"4294967296", {}, "\"4294967296\""},
      {"99999999999999999999", {}, "\"99999999999999999999\""},
      {"Infinity", {}, "\"Infinity\""},
      {"-5", {}, "\"-5\""},
      {"+5", {}, "\"+5\""},
      {"5e3", {}, "\"5e3\""},
      {"1000,", {}, "\"\""},
      {"", {}, "\"\""},
      {" 5", {}, "\" 5\""},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> times;
    std::string error;
    const bool ok = FrameTimesParse(c.list, EndMs, &times, &error);
    EXPECT_EQ(ok, !c.times.empty()) << c.list;
    if (ok) {
      EXPECT_EQ(times, c.times) << c.list;
    } else {
      EXPECT_NE(error.find(c.fault), std::string::npos) << c.list << ": " << error;
      EXPECT_NE(error.find("0 to 171699"), std::string::npos) << error;
    }
  }
}

TEST(FrameTimes, FramesPerSecond) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1", true}, {"60", true}, {"240", true}, {"0", false}, {"241", false},
               {"4294967297", false}, {"60.5", false}, {"", false}, {"-60", false}};
  for (const Case& c : cases) {
    uint32_t fps = 7;
    EXPECT_EQ(FrameFpsParse(c.text, &fps), c.ok) << c.text;
    EXPECT_EQ(fps, c.ok ? uint32_t(std::stoul(c.text)) : 7u) << c.text;
  }
}

// A run as the swap hooks drive it: the show starts at a clock time that is not on the grid, and
// every frame drawn is either on the grid or a chosen time. Each chosen time is drawn exactly
// once, on the frame whose show time is that millisecond, and the run then has all of them.
TEST(FrameSchedule, RunDrawsEveryChosenTimeOnce) {
  struct Case {
    uint32_t fps;
    std::vector<uint32_t> at;
  } cases[] = {
      {60, {0, 5, 17, 1000}},  // 5 and 17 ms fall between grid points, 0 and 1000 ms on them
      {10, {99, 100, 101}},
      {240, {171699}},
      {1, {1, 999, 1001}},
      {7, {142, 143, 857}},  // a grid of inexact fractions of a second
  };
  for (const Case& c : cases) {
    FrameSchedule s;
    FrameScheduleInit(&s, Units, c.fps, c.at);
    // Loading steps land on whole milliseconds, one frame period or a little more apart.
    uint64_t now = 12345;
    for (int step = 0; step < 3; ++step) {
      const uint64_t next = FrameLoadingNext(&s, now);
      EXPECT_EQ(next % UnitsPerMs, 0u);
      EXPECT_GE(next, now + Units / c.fps);
      EXPECT_LT(next, now + Units / c.fps + UnitsPerMs);
      now = next;
    }
    FrameShowStart(&s, now, 0);
    std::vector<uint32_t> taken;
    uint64_t previous = 0;
    bool first = true;
    for (int frames = 0; !FrameAllTaken(&s) && frames < 200000; ++frames) {
      const uint64_t show = FrameShowUnits(&s, now);
      const uint32_t elapsedMs = uint32_t(show / UnitsPerMs);  // as the program reads its ticks
      if (!first) {
        EXPECT_GT(show, previous) << "the clock stands still at " << show;
      }
      first = false;
      previous = show;
      const bool onGrid = (Units - show * c.fps % Units) % Units < c.fps;  // show == floor(k * Units / fps)
      bool chosen = false;
      for (uint32_t ms : c.at) chosen = chosen || show == uint64_t(ms) * UnitsPerMs;
      EXPECT_TRUE(onGrid || chosen) << "a frame at " << show << " units is neither on the grid nor chosen";
      if (FrameIsChosen(&s, now, elapsedMs)) {
        taken.push_back(elapsedMs);
        FrameTaken(&s);
      }
      now = FrameNext(&s, now);
    }
    EXPECT_EQ(taken, c.at) << "at " << c.fps << " fps";
  }
}

}  // namespace
