// Escape, the close box and the end of the show arriving together: the teardown runs once,
// whatever is still queued behind it, and the program ends with exit code 0.
#include <gtest/gtest.h>

#include <string>

#include "platform/offline/offline.h"
#include "shell/program.h"
#include "shell/timeline.h"
#include "shell/window.h"
#include "tests/shell/program_run.h"

namespace {

void Nothing() {}

// A schedule that does nothing for an hour, build steps that do nothing, and the end of the
// show at 500 ms of show time.
void ShortProgram() {
  for (int id = 0; id < TimelineSize; id++) Timeline[id] = {{.instant = Nothing}, 3600000, 0, 0};
  for (int step = 0; step < PrecalcStepCount; step++) PrecalcList[step].run = Nothing;
  Timeline[79] = {{.interval = ShowEnd}, 500, 200000, 0};
}

// Posts the events of a burst into the queue at the first swap of the show that has no current
// context: the swap of the very frame in which ShowEnd tore the context down.
int BurstEvents;
OfflineEventKind BurstKinds[4];
uint64_t PostAfterShowEnd(void*, const OfflineSwap* swap) {
  if (ShowStartTick != 0 && !swap->hasContext && BurstEvents > 0) {
    for (int i = 0; i < BurstEvents; i++) OfflinePostEvent(BurstKinds[i], 0x1B);
    BurstEvents = 0;
  }
  return swap->now + 16 * OfflineUnitsPerMs;
}

TEST(Teardown, RunsOnceWhateverArrivesInTheSameBurst) {
  struct Case {
    const char* name;
    std::vector<std::pair<OfflineEventKind, int64_t>> events;  // kind and the swap it comes at
    bool windowed;
    bool afterShowEnd;  // the events come in the frame in which ShowEnd fires
    const char* displayChanges;
  };
  const Case cases[] = {
      {"two Escapes while the window is built", {{OfflineEventKeyDown, 2}, {OfflineEventKeyDown, 2}}, false, false,
       "1024x768;restore;"},
      {"three Escapes at the first frame", {{OfflineEventKeyDown, 0}, {OfflineEventKeyDown, 0}, {OfflineEventKeyDown, 0}},
       false, false, "1024x768;restore;"},
      {"Escape and the close box while built", {{OfflineEventKeyDown, 3}, {OfflineEventClose, 3}}, true, false,
       "restore;"},
      {"the close box and Escape", {{OfflineEventClose, 3}, {OfflineEventKeyDown, 3}}, true, false, "restore;"},
      {"two Escapes during the show", {{OfflineEventKeyDown, 20}, {OfflineEventKeyDown, 20}}, false, false,
       "1024x768;restore;"},
      {"Escape in the frame where the show ends", {{OfflineEventKeyDown, -1}}, false, true, "1024x768;restore;"},
      {"Escape and close box as the show ends", {{OfflineEventKeyDown, -1}, {OfflineEventClose, -1}}, true, true,
       "restore;"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram(
        [&] {
          ShortProgram();
          if (c.windowed) {
            OfflineDialogStep step = {OfflineDialogToggleWindowed, 0};
            OfflineScriptDialog(&step, 1);
          }
          if (c.afterShowEnd) {
            for (const auto& event : c.events) BurstKinds[BurstEvents++] = event.first;
            OfflineSetSwapHook(PostAfterShowEnd, nullptr);
          } else {
            for (const auto& event : c.events) OfflineScriptEvent(event.first, 0x1B, event.second, -1);
          }
        },
        [] { ReportFact("pendingBurst", BurstEvents); });
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Number("pendingBurst"), 0);  // the burst was delivered
    EXPECT_EQ(run.Fact("displayChanges"), c.displayChanges);
    EXPECT_EQ(run.Fact("screenSaverActive"), "1");
    EXPECT_EQ(run.Fact("glContextCurrent"), "0");
    EXPECT_EQ(run.Number("glContextsDeleted"), 1);
  }
}

}  // namespace
