// The program flow on the headless backend: setup choices, exit codes and phases, restoring the
// desktop, and the timeline scheduler on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl.h"
#include "platform/offline/offline.h"
#include "shell/alloc.h"
#include "shell/clear.h"
#include "shell/program.h"
#include "shell/timeline.h"
#include "shell/window.h"
#include "tests/shell/program_run.h"

namespace {

// ---- Child-side helpers: a schedule and precalculation list of the test's own ----

void Nothing() {}

// Every row of the schedule becomes an instant entry that does nothing, long after any test ends,
// and every build step does nothing; a test then sets the rows it needs.
void QuietProgram() {
  for (int id = 0; id < TimelineSize; id++) {
    Timeline[id].callback.instant = Nothing;
    // A start of 3600000 ms is one hour; each row is left inactive with no end.
    Timeline[id].startMs = 3600000;
    Timeline[id].endMs = 0;
    Timeline[id].active = 0;
  }
  // The loading phase still walks every build step, but none of them does any work.
  for (int step = 0; step < PrecalcStepCount; step++) PrecalcList[step].run = Nothing;
}

// Sets the union's instant member with no end; the interval overload also gives the end, and both
// leave the row inactive.
void Row(int id, void (*instant)(), uint32_t start) { Timeline[id] = {{.instant = instant}, start, 0, 0}; }
void Row(int id, void (*interval)(int32_t), uint32_t start, uint32_t end) {
  Timeline[id] = {{.interval = interval}, start, end, 0};
}

void Dialog(std::initializer_list<OfflineDialogStep> steps) {
  OfflineScriptDialog(steps.begin(), static_cast<int>(steps.size()));
}

// Frames a fixed number of milliseconds apart.
uint32_t FrameStepMs = 16;
// Schedules the next swap FrameStepMs after this one, in backend units; the value is read at each
// call, so setup can change it in the child before the run starts.
uint64_t FixedStep(void*, const OfflineSwap* swap) { return swap->now + FrameStepMs * OfflineUnitsPerMs; }

// Per show frame: its show time and the colour of a corner pixel.
struct ShowFrame {
  uint32_t elapsed;
  uint8_t rgb[3];
};
std::vector<ShowFrame> ShowFrames;
// Records only once the show has started and a context exists; glReadPixels at (0, 0) reads the
// lower-left pixel of the frame just drawn.
uint64_t RecordFrames(void* user, const OfflineSwap* swap) {
  if (ShowStartTick != 0 && swap->hasContext) {
    ShowFrame frame{ShowElapsedMs, {}};
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb);
    ShowFrames.push_back(frame);
  }
  return FixedStep(user, swap);
}

// Filled in the child and reported as a fact, one "id@ms;" item per interval call.
std::string Calls;
void Note(const std::string& text) { Calls += text + ";"; }

// ---- Setup dialog ----

TEST(SetupDialog, ChoicesFollowTheControls) {
  struct Case {
    const char* name;
    std::vector<OfflineDialogStep> steps;
    int width, height;
    bool windowed, music;
  };
  // With nothing chosen the dialog gives 1024x768, full screen, with music; toggling a box an odd
  // number of times turns it on, an even number leaves it as it was.
  const Case cases[] = {
      {"confirmed at once", {{OfflineDialogConfirm, 0}}, 1024, 768, false, true},
      {"windowed 640x480", {{OfflineDialogSelectRow, 0}, {OfflineDialogToggleWindowed, 0}}, 640, 480, true, true},
      {"800x600, music off", {{OfflineDialogSelectRow, 1}, {OfflineDialogToggleMusic, 0}}, 800, 600, false, false},
      {"boxes toggled three and four times",
       {{OfflineDialogToggleWindowed, 0}, {OfflineDialogToggleWindowed, 0}, {OfflineDialogToggleWindowed, 0},
        {OfflineDialogToggleMusic, 0}, {OfflineDialogToggleMusic, 0}, {OfflineDialogToggleMusic, 0},
        {OfflineDialogToggleMusic, 0}},
       1024, 768, true, true},
  };
  for (const Case& c : cases) {
    // Each case runs in a child of its own, so no choice carries over from an earlier case.
    ProgramRun run = RunProgram(
        [&] {
          QuietProgram();
          OfflineScriptDialog(c.steps.data(), static_cast<int>(c.steps.size()));
          // Escape at the third build step ends each run after the window exists, so its size and
          // style get reported.
          OfflineScriptEvent(OfflineEventKeyDown, VkEscape, 3, -1);
        },
        [] {
          ReportFact("ScreenWidth", ScreenWidth);
          ReportFact("ScreenHeight", ScreenHeight);
          ReportFact("WindowedMode", WindowedMode);
          ReportFact("MusicEnabled", MusicEnabled);
          const OfflineRecord& r = OfflineRecorded();
          // "?" unless the dialog listed exactly three rows.
          ReportFact("rows", r.dialog.rows.size() == 3 ? r.dialog.rows[0] + "," + r.dialog.rows[1] + "," + r.dialog.rows[2]
                                                       : std::string("?"));
          ReportFact("dialogMoved", std::to_string(r.dialog.rect.left) + "," + std::to_string(r.dialog.rect.top));
        });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Fact("rows"), "640x480,800x600,1024x768");
    EXPECT_EQ(run.Number("ScreenWidth"), c.width);
    EXPECT_EQ(run.Number("ScreenHeight"), c.height);
    EXPECT_EQ(run.Number("WindowedMode") != 0, c.windowed);
    EXPECT_EQ(run.Number("MusicEnabled") != 0, c.music);
    // The client area is the chosen size in both modes; the frame adds to the outer size only.
    EXPECT_EQ(run.Number("window.clientWidth"), c.width);
    EXPECT_EQ(run.Number("window.clientHeight"), c.height);
    // The style comes back as a long long and is cast back to compare with the style constants.
    EXPECT_EQ(static_cast<uint32_t>(run.Number("window.style")), c.windowed ? WindowStyleWindowed : WindowStyleFullScreen);
    // The audio device is opened only when music is on.
    EXPECT_EQ(run.Fact("audioOpen") == "1", c.music);
  }
}

// Cancel still honours the toggle before it: the run returns 0 with no window, no display change
// and no audio.
TEST(SetupDialog, CancelEndsBeforeAnyWindow) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    Dialog({{OfflineDialogToggleWindowed, 0}, {OfflineDialogCancel, 0}});
  });
  EXPECT_TRUE(run.returned);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Fact("dialog.shown"), "1");
  EXPECT_EQ(run.Fact("window.created"), "0");
  EXPECT_EQ(run.Fact("displayChanges"), "");
  EXPECT_EQ(run.Fact("audioOpen"), "0");
}

// ---- Exit codes and phases ----

TEST(ProgramPhases, EscapeWhileLoadingStartsNoMusicAndNoTimer) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    // The build steps are no-ops, so loading stops at step 2, before music or timers start.
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, 2, -1);  // after the second build step's frame
  }, [] { ReportFact("PrecalcStepIndex", PrecalcStepIndex); });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Number("PrecalcStepIndex"), 2);
  EXPECT_EQ(run.Fact("audioOpen"), "1");  // opened with the window, as music is on
  EXPECT_EQ(run.Fact("audioPlaying"), "0");
  EXPECT_EQ(run.Number("threadsStarted"), 0);
  EXPECT_EQ(run.Number("timersSet"), 0);
  // Full screen switches to 1024x768 and the exit puts the desktop mode back.
  EXPECT_EQ(run.Fact("displayChanges"), "1024x768;restore;");
  EXPECT_EQ(run.Fact("screenSaverActive"), "1");
  EXPECT_EQ(run.Fact("glContextCurrent"), "0");
}

// Windowed mode changes no display mode, so the record holds only the restore.
TEST(ProgramPhases, EscapeOrCloseDuringTheShowRestoreTheDesktop) {
  struct Case {
    const char* name;
    OfflineEventKind kind;
    std::vector<OfflineDialogStep> steps;
    const char* displayChanges;
  };
  const Case cases[] = {
      {"Escape, full screen", OfflineEventKeyDown, {{OfflineDialogConfirm, 0}}, "1024x768;restore;"},
      {"close box, windowed", OfflineEventClose, {{OfflineDialogToggleWindowed, 0}}, "restore;"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram([&] {
      QuietProgram();
      OfflineScriptDialog(c.steps.data(), static_cast<int>(c.steps.size()));
      // Fires 2000 ms into the show; for the close event the key argument is ignored by the test's
      // expectations.
      OfflineScriptEvent(c.kind, VkEscape, -1, 2000);
    }, [] { ReportFact("ShowElapsedMs", ShowElapsedMs); });
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Fact("audioPlaying"), "1");  // playback is left running to the end of the process
    EXPECT_EQ(run.Number("timersSet"), 79);
    // Escape came at 2000 ms, so the show must have run most of that.
    EXPECT_GT(run.Number("ShowElapsedMs"), 1800);
    EXPECT_EQ(run.Fact("displayChanges"), c.displayChanges);
    EXPECT_EQ(run.Fact("screenSaverActive"), "1");
    EXPECT_EQ(run.Fact("glContextCurrent"), "0");
  }
}

// 'A' and space must not end the show, which runs until Escape at 1500 ms.
TEST(ProgramPhases, OtherKeysDoNothing) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    OfflineScriptEvent(OfflineEventKeyDown, 'A', -1, 500);
    OfflineScriptEvent(OfflineEventKeyDown, ' ', -1, 600);
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 1500);
  }, [] { ReportFact("ShowElapsedMs", ShowElapsedMs); });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_GT(run.Number("ShowElapsedMs"), 1300);
}

TEST(ProgramPhases, CreationFailuresEndWithCodeOne) {
  struct Case {
    const char* name;
    void (*fault)();
    const char* messageBoxes;
  };
  const Case cases[] = {
      {"full screen refused", [] { OfflineFailDisplayMode(true); }, "quorvask|Fullscreen failed !!|16;"},
      {"no audio device", [] { OfflineFailAudioOpen(true); },
       "quorvask|No sound device: the music cannot play. Turn the music off to watch without sound.|16;"},
      {"no window", [] { OfflineFailCreateWindow(true); }, "quorvask|Cannot create the show's window.|16;"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunProgram([&] {
      QuietProgram();
      c.fault();
    }, [] { ReportFact("PrecalcStepIndex", PrecalcStepIndex); });
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.Fact("messageBoxes"), c.messageBoxes);
    EXPECT_EQ(run.Number("PrecalcStepIndex"), 0);  // the quit is seen before the first build step
    EXPECT_EQ(run.Number("timersSet"), 0);
    // Even on these paths the user gets the screen saver back.
    EXPECT_EQ(run.Fact("screenSaverActive"), "1");
  }
}

// The last entry must be a restore even when the switch to full screen was refused.
TEST(ProgramPhases, FullScreenRefusedStillRestoresTheDesktopMode) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    OfflineFailDisplayMode(true);
  });
  EXPECT_EQ(run.exitCode, 1);
  const std::string& changes = run.Fact("displayChanges");
  EXPECT_EQ(changes.substr(changes.size() - 8), "restore;");
}

TEST(ProgramPhases, CommandLineIsIgnored) {
  // RunProgram always passes options; the choices still come from the dialog alone.
  ProgramRun run = RunProgram([] {
    QuietProgram();
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 100);
  }, [] { ReportFact("ScreenWidth", ScreenWidth); });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Number("ScreenWidth"), 1024);
}

// OfflineFailAllocAfter(0) makes the next allocation fail; the pattern accepts the message with or
// without the leading text.
TEST(AllocOrDieDeath, ShowsItsMessageAndEndsWithCodeOne) {
  EXPECT_EXIT(
      {
        OfflineReset();
        OfflineFailAllocAfter(0);
        AllocOrDie(16);
      },
      testing::ExitedWithCode(1), "Error veriyorum.*Not enough memory!|Not enough memory!");
}

// Out of memory once the show and its mixing thread run: on the system, ending only the calling
// thread would leave the audio threads holding a window-less process open.
void AllocWithoutMemory() {
  OfflineFailAllocAfter(0);
  AllocOrDie(16);
}

// The return is reached only if AllocOrDie comes back, which these tests expect it not to.
uint32_t AllocOnThread(void*) {
  AllocWithoutMemory();
  return 0;
}

// Returns at once, so the main loop goes on running while the new thread fails.
void StartAllocThread() { PlatformCreateThread(AllocOnThread, nullptr); }

TEST(AllocOrDieDeath, EndsTheWholeProgramWhileOtherThreadsRun) {
  struct Case {
    const char* name;
    void (*instant)();
  };
  const Case cases[] = {
      {"main thread, during the show with music", AllocWithoutMemory},
      {"a thread of its own, during the show with music", StartAllocThread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup lambda captures nothing, so it reads the case's function through this static, set
    // before each fork.
    static void (*instant)();
    instant = c.instant;
    ProgramRun run = RunProgram([] {
      QuietProgram();
      // Row 1 fires at 200 ms into the show; Escape at 2000 ms ends the run should nothing else.
      Row(1, instant, 200);
      OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 2000);
    });
    // The process ended inside ProgramMain, so the code comes from the exit status, not from a
    // return.
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.exitCode, 1);
  }
}

// Runs in the test process itself, after resetting the backend, and frees the block through the
// platform call.
TEST(AllocOrDie, ReturnsZeroFilledBlocks) {
  OfflineReset();
  uint8_t* block = static_cast<uint8_t*>(AllocOrDie(4096));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 4096; i++) ASSERT_EQ(block[i], 0) << i;
  PlatformGlobalFree(block);
}

// ---- The scheduler on the virtual clock ----

int InstantCalls;
void CountInstant() { InstantCalls++; }

// Three counting rows, but only rows 5 and 6 may fire: row 0 never does and never gets a timer.
TEST(Timeline, InstantEntriesFireOnceAndRecordZeroNever) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    Timeline[0] = {{.instant = CountInstant}, 10, 0, 0};
    Row(5, CountInstant, 0);
    Row(6, CountInstant, 250);
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 1500);
  }, [] {
    ReportFact("calls", InstantCalls);
    long long zeroTimers = 0;
    // Counts every timer call for id 0, whether it sets or clears.
    for (const auto& call : OfflineRecorded().timerCalls) zeroTimers += call.id == 0;
    ReportFact("zeroTimers", zeroTimers);
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Number("calls"), 2);
  EXPECT_EQ(run.Number("zeroTimers"), 0);
}

// Interval entries note every call with their id and local time.
uint32_t FirstElapsed[80], LastElapsed[80];
// Indexed by the template's Id; a first time of 0 means "not called yet", so the rows used here
// all start after 0.
int32_t FirstLocal[80], LastLocal[80];
template <int Id>
void Interval(int32_t local) {
  if (FirstElapsed[Id] == 0) {
    FirstElapsed[Id] = ShowElapsedMs;
    FirstLocal[Id] = local;
  }
  LastElapsed[Id] = ShowElapsedMs;
  LastLocal[Id] = local;
  Note(std::to_string(Id) + "@" + std::to_string(ShowElapsedMs));
}

TEST(Timeline, IntervalEntriesActivateAndEndCarryingTheirLateness) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    // 40 ms frames make the handling of each timer message land up to a frame late.
    FrameStepMs = 40;
    OfflineSetSwapHook(FixedStep, nullptr);
    Row(10, Interval<10>, 1000, 2000);
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 4000);
  }, [] {
    ReportFact("firstElapsed", FirstElapsed[10]);
    ReportFact("firstLocal", FirstLocal[10]);
    ReportFact("lastElapsed", LastElapsed[10]);
    ReportFact("lastLocal", LastLocal[10]);
    ReportFact("active", Timeline[10].active);
    std::string rearm;
    // Each arming of row 10 as delay@tick; the first is the arming at the start, the second the
    // re-arm once the start was handled.
    for (const auto& call : OfflineRecorded().timerCalls)
      if (call.set && call.id == 10) rearm += std::to_string(call.delayMs) + "@" + std::to_string(call.tick) + ";";
    ReportFact("sets", rearm);
    ReportFact("ShowStartTick", ShowStartTick);
  });
  EXPECT_EQ(run.exitCode, 0);
  // Frames are 40 ms apart, so the start message is handled at the first frame boundary at or
  // after 1000 ms, and the local time is measured from the nominal start.
  long long first = run.Number("firstElapsed");
  EXPECT_GE(first, 1000);
  EXPECT_LT(first, 1000 + 40 + 40);
  // E.g. a start handled at 1040 ms gives local time 40.
  EXPECT_EQ(run.Number("firstLocal"), first - 1000);
  // Re-armed for the duration when the start was handled: the end is as late as the start was.
  long long start = run.Number("ShowStartTick");
  std::string sets = run.Fact("sets");
  size_t semicolon = sets.find(';');
  ASSERT_NE(semicolon, std::string::npos);
  std::string second = sets.substr(semicolon + 1);
  ASSERT_FALSE(second.empty()) << sets;
  EXPECT_EQ(second.substr(0, second.find('@')), "1000");  // endMs - startMs
  // When the start was handled, in the units of ShowStartTick.
  long long handled = std::atoll(second.substr(second.find('@') + 1).c_str()) - start;
  EXPECT_GE(handled, 1000);
  long long last = run.Number("lastElapsed");
  // The end arrives within one frame of the handled start plus the 1000 ms duration.
  EXPECT_GE(last, handled + 1000 - 40);
  EXPECT_LT(last, handled + 1000 + 40);
  // At the end the local time is still counted from the nominal start of 1000 ms.
  EXPECT_EQ(run.Number("lastLocal"), last - 1000);
  EXPECT_EQ(run.Number("active"), 0);
}

TEST(Timeline, ActiveEntriesDrawInIdOrderWithTheSameFrameTime) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    // 50 ms frames; row 30 is active from 100 ms, rows 22 and 24 join at 500 ms.
    FrameStepMs = 50;
    OfflineSetSwapHook(FixedStep, nullptr);
    // Ids 22 and 24 start together; 30 started earlier but has the higher id.
    Row(30, Interval<30>, 100, 5000);
    Row(24, Interval<24>, 500, 5000);
    Row(22, Interval<22>, 500, 5000);
    OfflineScriptEvent(OfflineEventKeyDown, VkEscape, -1, 2000);
  }, [] { ReportFact("calls", Calls); });
  EXPECT_EQ(run.exitCode, 0);
  // Split the calls into frames and check each frame's order and shared time.
  std::string calls = run.Fact("calls");
  std::vector<std::pair<int, int>> entries;
  size_t at = 0;
  // Splits "id@ms;" items into (id, time) pairs.
  while (at < calls.size()) {
    size_t end = calls.find(';', at);
    std::string item = calls.substr(at, end - at);
    entries.push_back({std::stoi(item.substr(0, item.find('@'))), std::stoi(item.substr(item.find('@') + 1))});
    at = end + 1;
  }
  ASSERT_FALSE(entries.empty());
  int framesWithAllThree = 0;
  // Consecutive items with the same time form one frame; within it, ids must rise strictly.
  for (size_t i = 0; i < entries.size();) {
    size_t j = i;
    while (j < entries.size() && entries[j].second == entries[i].second) j++;
    for (size_t k = i + 1; k < j; k++) EXPECT_LT(entries[k - 1].first, entries[k].first) << calls;
    // Frames after 500 ms draw all three rows.
    if (j - i == 3) framesWithAllThree++;
    i = j;
  }
  EXPECT_GT(framesWithAllThree, 5);
}

TEST(Timeline, ClearColourTurnsGreyFromTheFrameAfter12800) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    // Frames 20 ms apart; ShowEnd at 12900 ms ends the run soon after the grey starts.
    FrameStepMs = 20;
    OfflineSetSwapHook(RecordFrames, nullptr);
    Row(1, SetClearGrey, 12800);
    Row(79, ShowEnd, 12900, 200000);
  }, [] {
    // -1 marks a colour never seen.
    long long blackAfter = 0, greyBefore = 0, firstGrey = -1, lastBlack = -1;
    for (const ShowFrame& frame : ShowFrames) {
      bool grey = frame.rgb[0] == 64 && frame.rgb[1] == 64 && frame.rgb[2] == 64;
      bool black = frame.rgb[0] == 0 && frame.rgb[1] == 0 && frame.rgb[2] == 0;
      if (grey && firstGrey < 0) firstGrey = frame.elapsed;
      if (black) lastBlack = frame.elapsed;
      if (grey && frame.elapsed < 12800) greyBefore++;
      if (black && firstGrey >= 0) blackAfter++;
    }
    ReportFact("firstGrey", firstGrey);
    ReportFact("lastBlack", lastBlack);
    ReportFact("greyBefore", greyBefore);
    ReportFact("blackAfter", blackAfter);
  });
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Number("greyBefore"), 0);
  EXPECT_EQ(run.Number("blackAfter"), 0);
  EXPECT_GE(run.Number("firstGrey"), 12800);
  // The first grey frame comes within two frames of 12800 ms.
  EXPECT_LE(run.Number("firstGrey"), 12800 + 2 * 20);
  EXPECT_LT(run.Number("lastBlack"), run.Number("firstGrey"));
}

TEST(Timeline, ShowEndEndsTheProgramInTheFirstFrameAfter171700) {
  ProgramRun run = RunProgram([] {
    QuietProgram();
    // 100 ms frames; row 78 draws every frame from the start, and ShowEnd has the higher id 79.
    FrameStepMs = 100;
    OfflineSetSwapHook(FixedStep, nullptr);
    Row(78, Interval<78>, 0, 200000);
    Row(79, ShowEnd, 171700, 200000);
  }, [] {
    ReportFact("ShowElapsedMs", ShowElapsedMs);
    ReportFact("lastDrawn", LastElapsed[78]);
  });
  EXPECT_TRUE(run.returned);
  EXPECT_EQ(run.exitCode, 0);
  long long end = run.Number("ShowElapsedMs");
  EXPECT_GE(end, 171700);
  // Ends within two frames of 171700 ms.
  EXPECT_LT(end, 171700 + 2 * 100);
  // Entries of lower id still drew in that last frame, before ShowEnd tore the context down.
  EXPECT_EQ(run.Number("lastDrawn"), end);
  EXPECT_EQ(run.Fact("displayChanges"), "1024x768;restore;");
  EXPECT_EQ(run.Fact("screenSaverActive"), "1");
  EXPECT_EQ(run.Fact("glContextCurrent"), "0");
}

}  // namespace
