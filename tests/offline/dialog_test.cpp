// The emulated setup dialog: initialisation, scripted clicks as control notifications, results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/offline/offline.h"
#include "platform/platform.h"

namespace {

// Log of every command the probe procedure sees, as "id:code:state". It is global, so each run
// clears it first.
std::vector<std::string> commands;
// Lets one test keep the dialog open on Cancel. That test sets it back to true afterwards.
bool endOnCancel = true;

// A dialog procedure in the shape of the program's: fills the list, checks music, and reports
// every command with the control state it reads back.
intptr_t ProbeDialogProc(PlatformWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WmInitDialog) {
    PlatformRect rect;
    PlatformGetWindowRect(dialog, &rect);
    // The rect comes from the template at the origin, so right and bottom are the width and
    // height. The move places the dialog at 10,20 and grows it 6 pixels each way, which
    // RecordsControlsAndPlacement checks as 234 + 6 by 120 + 6.
    PlatformMoveWindow(dialog, 10, 20, rect.right + 6, rect.bottom + 6, true);
    for (const char* row : {"640x480", "800x600", "1024x768"})
      PlatformSendItemMessage(dialog, 100, CbAddString, 0, reinterpret_cast<intptr_t>(row));
    // Starts on row 2. A scripted row pick replaces it: picking row 0 is logged as "100:1:0".
    PlatformSendItemMessage(dialog, 100, CbSetCurSel, 2, 0);
    // Only music (201) starts checked. Windowed (101) toggled twice therefore reads 1 then 0, and
    // music toggled once reads 0.
    PlatformSendItemMessage(dialog, 201, BmSetCheck, BstChecked, 0);
    return 1;
  }
  if (message != WmCommand) return 0;
  // The control id is in the low 16 bits and the notification code in the high bits. For example,
  // 0x10064 gives id 100 with code 1.
  uint32_t id = wParam & 0xFFFF, code = wParam >> 16;
  std::string line = std::to_string(id) + ":" + std::to_string(code) + ":";
  if (id == 100) line += std::to_string(PlatformSendItemMessage(dialog, 100, CbGetCurSel, 0, 0));
  // Reads the check state after the click, so the log shows what the toggle left behind.
  if (id == 101 || id == 201) line += std::to_string(PlatformSendItemMessage(dialog, id, BmGetCheck, 0, 0));
  commands.push_back(line);
  // The value passed here is what PlatformDialogBox returns: 1 for OK, 0 for Cancel.
  if (id == IdOk) PlatformEndDialog(dialog, 1);
  if (id == IdCancel && endOnCancel) PlatformEndDialog(dialog, 0);
  return 1;
}

TEST(OfflineDialog, ScriptedClicksBecomeNotifications) {
  struct Case {
    const char* name;
    std::vector<OfflineDialogStep> script;
    intptr_t result;
    std::vector<std::string> commands;
  };
  // An empty script ends in an OK command, logged as id 1. Rows 3 and -1 lie outside the three-row
  // list, so they produce no notification at all.
  const Case cases[] = {
      {"nothing scripted: Enter", {}, 1, {"1:0:"}},
      {"cancel", {{OfflineDialogCancel, 0}}, 0, {"2:0:"}},
      {"row, window twice, music, confirm",
       {{OfflineDialogSelectRow, 0}, {OfflineDialogToggleWindowed, 0}, {OfflineDialogToggleWindowed, 0},
        {OfflineDialogToggleMusic, 0}, {OfflineDialogConfirm, 0}},
       1,
       {"100:1:0", "101:0:1", "101:0:0", "201:0:0", "1:0:"}},
      {"a row the list lacks is no click", {{OfflineDialogSelectRow, 3}, {OfflineDialogSelectRow, -1}}, 1, {"1:0:"}},
      {"steps after the end are not played", {{OfflineDialogCancel, 0}, {OfflineDialogToggleMusic, 0}}, 0, {"2:0:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets first, so each case starts from a fresh record and then installs only its own script.
    OfflineReset();
    commands.clear();
    OfflineScriptDialog(c.script.data(), int(c.script.size()));
    EXPECT_EQ(PlatformDialogBox(nullptr, "Display", ProbeDialogProc), c.result);
    EXPECT_EQ(commands, c.commands);
  }
}

TEST(OfflineDialog, RecordsControlsAndPlacement) {
  OfflineReset();
  const OfflineDialogStep steps[] = {{OfflineDialogSelectRow, 1}, {OfflineDialogToggleWindowed, 0}};
  OfflineScriptDialog(steps, 2);
  PlatformDialogBox(nullptr, "Display", ProbeDialogProc);
  // The record keeps the controls' final state after the dialog has ended.
  const OfflineDialogRecord& d = OfflineRecorded().dialog;
  EXPECT_TRUE(d.shown);
  EXPECT_EQ(d.rows, (std::vector<std::string>{"640x480", "800x600", "1024x768"}));
  EXPECT_EQ(d.selected, 1);
  // Windowed was toggled once from unchecked, giving 1. Music was checked at init and never
  // touched, so it also reads 1.
  EXPECT_EQ(d.windowedCheck, 1);
  EXPECT_EQ(d.musicCheck, 1);
  EXPECT_EQ(d.rect.left, 10);
  EXPECT_EQ(d.rect.top, 20);
  // The template at the origin: its outer size, made 6 pixels wider and higher by the move.
  EXPECT_EQ(d.rect.right - d.rect.left, 234 + 6);
  EXPECT_EQ(d.rect.bottom - d.rect.top, 120 + 6);
}

TEST(OfflineDialog, ADialogThatNeverEndsFailsInsteadOfHanging) {
  OfflineReset();
  commands.clear();
  // With Cancel not ending the dialog, the backend is expected to return -1 instead of waiting for
  // ever.
  endOnCancel = false;
  const OfflineDialogStep cancel = {OfflineDialogCancel, 0};
  OfflineScriptDialog(&cancel, 1);
  EXPECT_EQ(PlatformDialogBox(nullptr, "Display", ProbeDialogProc), -1);
  // Restores the global for later tests. A failed EXPECT does not return early, so this line
  // always runs.
  endOnCancel = true;
}

TEST(OfflineDialog, ComboAndCheckMessages) {
  OfflineReset();
  PlatformWindow* seenDialog = nullptr;
  // Static, so the capture-free lambda below, which converts to a procedure pointer, can still
  // reach the local seenDialog.
  static PlatformWindow** out;
  out = &seenDialog;
  // Outside a dialog the item messages answer 0.
  EXPECT_EQ(PlatformSendItemMessage(nullptr, 100, CbGetCurSel, 0, 0), 0);
  PlatformDialogBox(nullptr, "Display", [](PlatformWindow* d, uint32_t m, uintptr_t w, intptr_t) -> intptr_t {
    if (m != WmInitDialog) {
      // Ends on OK, so the dialog returns once the empty script falls through to its default
      // Enter.
      if (m == WmCommand && (w & 0xFFFF) == IdOk) PlatformEndDialog(d, 1);
      return 1;
    }
    *out = d;
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbGetCurSel, 0, 0), -1);  // nothing selected yet
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbAddString, 0, reinterpret_cast<intptr_t>("a")), 0);
    // Adding a row returns the new row's index: 0, then 1.
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbAddString, 0, reinterpret_cast<intptr_t>("b")), 1);
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbSetCurSel, 1, 0), 1);
    // An index past the two rows fails with -1 and leaves nothing selected.
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbSetCurSel, 5, 0), -1);  // out of range clears
    EXPECT_EQ(PlatformSendItemMessage(d, 100, CbGetCurSel, 0, 0), -1);
    EXPECT_EQ(PlatformSendItemMessage(d, 101, BmGetCheck, 0, 0), 0);
    PlatformSendItemMessage(d, 101, BmSetCheck, BstChecked, 0);
    EXPECT_EQ(PlatformSendItemMessage(d, 101, BmGetCheck, 0, 0), 1);
    return 1;
  });
  EXPECT_NE(seenDialog, nullptr);
}

TEST(OfflineSystem, MetricsDescribeAPlausibleDesktop) {
  // Frame 3 and caption 19 are the numbers behind the windowed frame: a 646 x 505 window gives a
  // 640 x 480 client area.
  EXPECT_EQ(PlatformGetSystemMetrics(SmCxDlgFrame), 3);
  EXPECT_EQ(PlatformGetSystemMetrics(SmCyDlgFrame), 3);
  EXPECT_EQ(PlatformGetSystemMetrics(SmCyCaption), 19);
  EXPECT_GE(PlatformGetSystemMetrics(SmCxFullScreen), 1024);
  EXPECT_GE(PlatformGetSystemMetrics(SmCyFullScreen), 768);
}

TEST(OfflineSystem, DisplayModesFaultsAndRecords) {
  OfflineReset();
  PlatformDisplayMode mode = {156, DmBitsPerPel | DmPelsWidth | DmPelsHeight, 32, 800, 600};
  EXPECT_EQ(PlatformChangeDisplaySettings(&mode, CdsFullScreen), int32_t(DispChangeSuccessful));
  // A width the display does not offer is refused.
  mode.pelsWidth = 801;  // a mode the display lacks
  EXPECT_NE(PlatformChangeDisplaySettings(&mode, CdsFullScreen), int32_t(DispChangeSuccessful));
  mode.pelsWidth = 800;
  // Forces failure even for the valid 800 x 600 mode.
  OfflineFailDisplayMode(true);
  EXPECT_NE(PlatformChangeDisplaySettings(&mode, CdsFullScreen), int32_t(DispChangeSuccessful));
  EXPECT_EQ(PlatformChangeDisplaySettings(nullptr, 0), int32_t(DispChangeSuccessful));  // restore always works
  const OfflineRecord& r = OfflineRecorded();
  // Every request is recorded, failed ones included, plus the restore: 4 in all.
  ASSERT_EQ(r.displayChanges.size(), 4u);
  EXPECT_EQ(r.displayChanges[0].width, 800u);
  EXPECT_TRUE(r.displayChanges[3].restore);

  // The cursor count starts at 0: hiding gives -1, showing brings it back to 0.
  EXPECT_EQ(PlatformShowCursor(false), -1);
  EXPECT_EQ(PlatformShowCursor(true), 0);
  PlatformSetScreenSaverActive(false);
  EXPECT_FALSE(r.screenSaverActive);
  PlatformMessageBox(nullptr, "Fullscreen failed !!", "quorvask", MbIconError | MbOk);
  ASSERT_EQ(r.messageBoxes.size(), 1u);
  EXPECT_EQ(r.messageBoxes[0].text, "Fullscreen failed !!");
  EXPECT_EQ(r.messageBoxes[0].type, uint32_t(MbIconError));

  // The first two allocations succeed and the third returns null.
  OfflineFailAllocAfter(2);
  void* a = PlatformGlobalAlloc(GmemZeroInit, 16);
  void* b = PlatformGlobalAlloc(GmemZeroInit, 16);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(PlatformGlobalAlloc(GmemZeroInit, 16), nullptr);
  // The zero-init flag is checked at the last of the 16 bytes.
  EXPECT_EQ(static_cast<uint8_t*>(b)[15], 0);
  PlatformGlobalFree(a);
  PlatformGlobalFree(b);
  // Only successful allocations are counted, so 2 rather than 3.
  EXPECT_EQ(r.allocations, 2);
  EXPECT_EQ(r.frees, 2);
}

// A thread that sleeps on the clock for ever, as the mixing thread and the system's audio threads do.
uint32_t SleepForEver(void*) {
  // Never returns; each sleep yields to the virtual clock.
  for (;;) PlatformSleep(5);
}

uint32_t ExitFromThread(void*) { PlatformExitProcess(3); }

TEST(OfflineSystem, ExitProcessEndsEveryThreadWithItsCode) {
  struct Case {
    const char* name;
    void (*run)();
    int code;
  };
  const Case cases[] = {
      {"main thread, nothing else running", [] { PlatformExitProcess(1); }, 1},
      {"main thread while another thread sleeps",
       [] {
         PlatformCreateThread(SleepForEver, nullptr);
         // Moving the clock 20 ms lets the sleeping thread run before the exit.
         OfflineAdvanceTo(OfflineNow() + 20 * OfflineUnitsPerMs);
         PlatformExitProcess(1);
       },
       1},
      {"another thread, the main thread waiting for it",
       [] {
         PlatformCreateThread(ExitFromThread, nullptr);
         // The thread's exit with code 3 ends the whole process, main thread included.
         OfflineAdvanceTo(OfflineNow() + OfflineUnitsPerMs);  // runs the thread to its end
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EXIT runs the body in a child process, so the exits end only that child. The reset
    // therefore happens inside it.
    EXPECT_EXIT(
        {
          OfflineReset();
          c.run();
        },
        ::testing::ExitedWithCode(c.code), "");
  }
}

}  // namespace
