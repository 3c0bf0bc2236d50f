// The setup dialog's procedure: centres the dialog, fills its controls and keeps the three choices.
#include "platform/platform.h"
#include "shell/program.h"

namespace {

// Halving that rounds toward minus infinity (an arithmetic shift), also for negative offsets.
int32_t HalfDown(int32_t value) { return value >> 1; }

void DialogInit(PlatformWindow* dialog) {
  PlatformRect rect;
  PlatformGetWindowRect(dialog, &rect);
  int32_t fullWidth = PlatformGetSystemMetrics(SmCxFullScreen);
  int32_t fullHeight = PlatformGetSystemMetrics(SmCyFullScreen);
  int32_t frameX = PlatformGetSystemMetrics(SmCxDlgFrame);
  int32_t frameY = PlatformGetSystemMetrics(SmCyDlgFrame);
  PlatformMoveWindow(dialog, HalfDown(fullWidth - rect.right), HalfDown(fullHeight - rect.bottom),
                     rect.right + 2 * frameX, rect.bottom + 2 * frameY, true);
  for (int row = 0; row < ResolutionCount; row++)
    PlatformSendItemMessage(dialog, IdResolution, CbAddString, 0, reinterpret_cast<intptr_t>(ResolutionLabels[row]));
  PlatformSendItemMessage(dialog, IdResolution, CbSetCurSel, ResolutionDefaultRow, 0);
  PlatformSendItemMessage(dialog, IdMusic, BmSetCheck, BstChecked, 0);
}

}  // namespace

intptr_t SetupDialogProc(PlatformWindow* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WmInitDialog) {
    DialogInit(dialog);
    return 1;
  }
  if (message != WmCommand) return 0;
  uint32_t id = wParam & 0xFFFF;
  uint32_t code = (wParam >> 16) & 0xFFFF;
  switch (id) {
    case IdOk:
      PlatformEndDialog(dialog, 1);
      return 1;
    case IdCancel:
      PlatformEndDialog(dialog, 0);
      return 1;
    case IdResolution:
      if (code == CbnSelChange) {
        // A list with no selection answers -1; keep the last valid row rather than index past the table.
        intptr_t row = PlatformSendItemMessage(dialog, IdResolution, CbGetCurSel, 0, 0);
        if (row >= 0 && row < ResolutionCount) ResolutionIndex = static_cast<int32_t>(row);
      }
      return 1;
    case IdWindowed:
      WindowedMode = static_cast<int32_t>(PlatformSendItemMessage(dialog, IdWindowed, BmGetCheck, 0, 0));
      return 1;
    case IdMusic:
      MusicEnabled = static_cast<int32_t>(PlatformSendItemMessage(dialog, IdMusic, BmGetCheck, 0, 0));
      return 1;
    default:
      return 0;
  }
}
