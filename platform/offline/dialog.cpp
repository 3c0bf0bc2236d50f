// The setup dialog without a screen: the dialog procedure initialises the emulated controls,
// then the runner's scripted clicks reach it as the control notifications a user would cause.
#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {

// The template's 152 x 59 dialog units at the 8-point font's base units (6 x 13 pixels), plus
// the modal frame and the caption.
constexpr int32_t DialogWidth = 152 * 6 / 4 + 2 * 3;
constexpr int32_t DialogHeight = 59 * 13 / 8 + 2 * 3 + 19;

void Command(PlatformWindow* dialog, PlatformWindowProc proc, uint32_t id, uint32_t code) {
  proc(dialog, WmCommand, (uintptr_t(code) << 16) | id, 0);
}

}  // namespace

void OfflineScriptDialog(const OfflineDialogStep* steps, int count) {
  Machine.dialogScript.assign(steps, steps + count);
}

intptr_t PlatformDialogBox(void* instance, const char* templateName, PlatformWindowProc dialogProc) {
  if (FaultFails(FaultDialog)) return -1;  // as the system answers when it cannot make the dialog
  PlatformWindow dialog{};
  dialog.dialog = true;
  dialog.proc = dialogProc;
  dialog.rect = {0, 0, DialogWidth, DialogHeight};
  dialog.clientWidth = DialogWidth - 2 * 3;
  dialog.clientHeight = DialogHeight - 2 * 3 - 19;
  dialog.selected = -1;
  dialogProc(&dialog, WmInitDialog, 0, 0);

  bool closedByScript = false;
  for (const OfflineDialogStep& step : Machine.dialogScript) {
    if (dialog.ended) break;
    switch (step.action) {
      case OfflineDialogSelectRow:
        // The user can only pick a row that the list shows.
        if (step.value >= 0 && step.value < int32_t(dialog.rows.size())) {
          dialog.selected = step.value;
          Command(&dialog, dialogProc, IdResolution, CbnSelChange);
        }
        break;
      case OfflineDialogToggleWindowed:
        dialog.windowedCheck = dialog.windowedCheck ? BstUnchecked : BstChecked;
        Command(&dialog, dialogProc, IdWindowed, 0);
        break;
      case OfflineDialogToggleMusic:
        dialog.musicCheck = dialog.musicCheck ? BstUnchecked : BstChecked;
        Command(&dialog, dialogProc, IdMusic, 0);
        break;
      case OfflineDialogConfirm:
        Command(&dialog, dialogProc, IdOk, 0);
        closedByScript = true;
        break;
      case OfflineDialogCancel:
        Command(&dialog, dialogProc, IdCancel, 0);
        closedByScript = true;
        break;
    }
  }
  if (!dialog.ended && !closedByScript) Command(&dialog, dialogProc, IdOk, 0);
  Machine.dialogScript.clear();

  OfflineDialogRecord& r = Machine.record.dialog;
  r.shown = true;
  r.result = dialog.ended ? dialog.result : -1;  // a dialog that never ends cannot be waited for
  r.rect = dialog.rect;
  r.rows = dialog.rows;
  r.selected = dialog.selected;
  r.windowedCheck = dialog.windowedCheck;
  r.musicCheck = dialog.musicCheck;
  return r.result;
}

void PlatformEndDialog(PlatformWindow* dialog, intptr_t result) {
  if (!dialog || !dialog->dialog) return;
  dialog->ended = true;
  dialog->result = result;
}

intptr_t PlatformSendItemMessage(PlatformWindow* dialog, int32_t itemId, uint32_t message,
                                 uintptr_t wParam, intptr_t lParam) {
  if (!dialog || !dialog->dialog) return 0;
  if (itemId == IdResolution) {
    switch (message) {
      case CbAddString:
        dialog->rows.emplace_back(reinterpret_cast<const char*>(lParam));
        return intptr_t(dialog->rows.size()) - 1;
      case CbSetCurSel:
        // An index outside the list clears the selection and answers CB_ERR.
        if (intptr_t(wParam) >= 0 && wParam < dialog->rows.size()) {
          dialog->selected = int32_t(wParam);
          return intptr_t(wParam);
        }
        dialog->selected = -1;
        return -1;
      case CbGetCurSel:
        return dialog->selected;
      default:
        return 0;
    }
  }
  if (itemId == IdWindowed || itemId == IdMusic) {
    int32_t& check = itemId == IdWindowed ? dialog->windowedCheck : dialog->musicCheck;
    if (message == BmSetCheck) {
      check = wParam == BstChecked ? BstChecked : BstUnchecked;
      return 0;
    }
    if (message == BmGetCheck) return check;
  }
  return 0;
}

int32_t PlatformGetSystemMetrics(int32_t index) {
  // A 1280 x 1024 desktop with a 30-pixel task bar; the full-screen client area leaves out the
  // task bar and a caption.
  switch (index) {
    case SmCyCaption: return 19;
    case SmCxDlgFrame: return 3;
    case SmCyDlgFrame: return 3;
    case SmCxFullScreen: return 1280;
    case SmCyFullScreen: return 1024 - 30 - 19;
    default: return 0;
  }
}
