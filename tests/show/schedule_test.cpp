// The show's schedule: its shape, the tile steps, and which entries run at each moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/numeric.h"
#include "show/schedule.h"
#include "show/tile_wall.h"

namespace {

bool IsInstant(int id) { return Timeline[id].endMs == 0; }

TEST(Schedule, RecordZeroIsUnusedAndEveryLiveEntryIsComplete) {
  EXPECT_EQ(Timeline[0].callback.instant, nullptr);
  EXPECT_EQ(Timeline[0].startMs, 0u);
  EXPECT_EQ(Timeline[0].endMs, 0u);
  int instants = 0;
  for (int id = 1; id < TimelineSize; id++) {
    SCOPED_TRACE(id);
    EXPECT_NE(Timeline[id].callback.instant, nullptr);
    EXPECT_EQ(Timeline[id].active, 0);
    if (IsInstant(id)) {
      instants++;
    } else {
      EXPECT_GT(Timeline[id].endMs, Timeline[id].startMs);
    }
  }
  EXPECT_EQ(instants, 1 + 2 * TileStepCount);
  EXPECT_EQ(Timeline[TimelineIdShowEnd].startMs, 171700u);
}

TEST(Schedule, TheWallEmptiesInTheRhythmItFilled) {
  for (int k = 0; k < TileStepCount; k++) {
    const TimelineEntry& up = Timeline[TimelineIdTileUpFirst + k];
    const TimelineEntry& down = Timeline[TimelineIdTileDownFirst + k];
    EXPECT_EQ(up.callback.instant, TileCounterUp) << k;
    EXPECT_EQ(down.callback.instant, TileCounterDown) << k;
    EXPECT_EQ(down.startMs, up.startMs + 156100) << k;
    if (k > 0) {
      EXPECT_GT(up.startMs, Timeline[TimelineIdTileUpFirst + k - 1].startMs) << k;
    }
  }
}

// Fires the tile steps due by show time `ms`, as the timers would, from a counter of 0.
int32_t TileCounterAt(uint32_t ms) {
  TileCounter = 0;
  std::vector<int> due;
  for (int id = 1; id < TimelineSize; id++) {
    const auto call = Timeline[id].callback.instant;
    if (IsInstant(id) && Timeline[id].startMs <= ms && (call == TileCounterUp || call == TileCounterDown))
      due.push_back(id);
  }
  std::stable_sort(due.begin(), due.end(),
                   [](int a, int b) { return Timeline[a].startMs < Timeline[b].startMs; });
  for (int id : due) Timeline[id].callback.instant();
  return TileCounter;
}

TEST(Schedule, TileCounterFollowsTheSteps) {
  struct Case {
    uint32_t ms;
    int32_t counter;
  } cases[] = {{0, 1},       {1249, 1},   {1250, 2},   {9949, 18},  {10000, 19},
               {156099, 19}, {156100, 18}, {166049, 1}, {166050, 0}, {171700, 0}};
  for (const Case& c : cases) EXPECT_EQ(TileCounterAt(c.ms), c.counter) << c.ms;
  TileCounter = 0;
}

// The entries an ideal scheduler draws at show time `ms`: started and not yet ended.
std::vector<int> DrawnAt(uint32_t ms) {
  std::vector<int> ids;
  for (int id = 1; id < TimelineSize; id++)
    if (!IsInstant(id) && Timeline[id].startMs <= ms && ms < Timeline[id].endMs) ids.push_back(id);
  return ids;
}

TEST(Schedule, ScenesOnScreenAtTheGoldenFrameTimes) {
  struct Case {
    uint32_t ms;
    std::vector<int> ids;
  } cases[] = {
      {500, {78}},
      {13000, {2, 22, 24, 78}},  // the wall splits, bars open, gears and the first caption
      {20000, {2, 24, 57, 78}},
      {40000, {2, 25, 26, 27, 57, 78}},
      {75000, {2, 23, 57, 78}},
      {110000, {23, 44, 45, 46, 57, 78}},
      {149500, {23, 53, 54, 55, 56, 57, 58, 78}},  // both pairs of bars in one frame
      {167000, {23, 56, 57, 58, 78}},
      {171700, {23, 57, 58, 78, 79}},  // the end entry draws last
  };
  for (const Case& c : cases) EXPECT_EQ(DrawnAt(c.ms), c.ids) << c.ms;
}

TEST(Schedule, CaptionEntriesShowEachCaptionOnce) {
  std::vector<int32_t> seen(CaptionEntryCount, 0);
  for (int32_t caption : CaptionOfEntry) seen.at(caption)++;
  EXPECT_EQ(seen, std::vector<int32_t>(CaptionEntryCount, 1));
  EXPECT_EQ(CaptionOfEntry[0], 31);  // the small first image opens the captions
  EXPECT_EQ(CaptionOfEntry[CaptionEntryCount - 1], 32);
}

TEST(Schedule, PrecalcStepsRunSixBuildsTablesFirst) {
  ASSERT_EQ(PrecalcStepCount, 6);
  for (int i = 0; i < PrecalcStepCount; i++) {
    EXPECT_NE(PrecalcList[i].run, nullptr) << i;
    EXPECT_EQ(PrecalcList[i].reserved, 0u) << i;
  }
  EXPECT_EQ(PrecalcList[0].run, TrigTablesBuild);
}

}  // namespace
