// The whole schedule run frame by frame in a headless context: every scene hands back the shared
// OpenGL state, and once the precalculation is over the show takes nothing from the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/offline/offline.h"
#include "shell/window.h"
#include "show/schedule.h"
#include "show/tile_wall.h"
#include "tests/show/scene_state.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kFrameMs = 100;

TEST(ShowSweep, EveryFrameRestoresStateAndAllocatesNothing) {
  ASSERT_TRUE(TestGlContextCreate(kWidth, kHeight));
  GlStateInit();
  for (int step = 0; step < PrecalcStepCount; step++) PrecalcList[step].run();
  ProjectionSetup();
  const int64_t allocations = OfflineRecorded().allocations;

  // Instant entries in the order their timers come due.
  std::vector<int> instants;
  for (int id = 1; id < TimelineSize; id++)
    if (Timeline[id].endMs == 0) instants.push_back(id);
  std::stable_sort(instants.begin(), instants.end(),
                   [](int a, int b) { return Timeline[a].startMs < Timeline[b].startMs; });
  size_t nextInstant = 0;

  int drawn = 0;
  for (uint32_t ms = 0; ms < Timeline[TimelineIdShowEnd].startMs; ms += kFrameMs) {
    while (nextInstant < instants.size() && Timeline[instants[nextInstant]].startMs <= ms)
      Timeline[instants[nextInstant++]].callback.instant();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Every interval entry but the last, which would end the program.
    for (int id = 1; id < TimelineIdShowEnd; id++) {
      const TimelineEntry& entry = Timeline[id];
      if (entry.endMs == 0 || ms < entry.startMs || ms >= entry.endMs) continue;
      SCOPED_TRACE(::testing::Message() << "id " << id << " at " << ms << " ms");
      DrawLikeTheScheduler([&] { entry.callback.interval(static_cast<int32_t>(ms - entry.startMs)); });
      drawn++;
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  if (HasFailure()) {  // the first scene that failed is enough; the rest of the show is moot
    TestGlContextDestroy();
    return;
  }
  EXPECT_EQ(nextInstant, instants.size());
  EXPECT_EQ(TileCounter, 0);
  EXPECT_GT(drawn, 1717 * 3) << drawn;  // the wall, the bars and another scene in most frames
  EXPECT_EQ(OfflineRecorded().allocations, allocations);
  TestGlContextDestroy();
}

}  // namespace
