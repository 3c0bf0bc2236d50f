// The setup dialog in the browser: an HTML form with the template's controls, texts and tab
// order. Each thing the user does there reaches the program's own dialog procedure as the same
// command message it gets on Windows; the URL can script those steps to skip the form.
#include <emscripten.h>

#include "platform/web/web_backend.h"

EM_JS(void, WebDialogReset, (), { Module.page.dialogReset(); });
EM_JS(void, WebDialogOpen, (), { Module.page.dialogOpen(); });
EM_JS(void, WebDialogClose, (), { Module.page.dialogClose(); });
EM_JS(void, WebDialogPlace, (int x, int y, int width, int height), { Module.page.dialogPlace(x, y, width, height); });
EM_JS(void, WebDialogSetRows, (const char* rows), { Module.page.dialogSetRows(UTF8ToString(rows)); });
EM_JS(void, WebDialogSetSelection, (int row), { Module.page.dialogSetSelection(row); });
EM_JS(int, WebDialogSelection, (), { return Module.page.dialogSelection(); });
EM_JS(void, WebDialogSetCheck, (int id, int checked), { Module.page.dialogSetCheck(id, checked); });
EM_JS(int, WebDialogCheck, (int id), { return Module.page.dialogCheck(id); });
// The next command: control id in the low 16 bits, notification code in the high 16.
EM_ASYNC_JS(int, WebDialogNextCommand, (), { return await Module.page.dialogNextCommand(); });

namespace {

// The template is 152 x 59 dialog units; the form draws a unit as 2.25 x 2.4375 pixels (the
// classic 8-point dialog font at one and a half times its size).
constexpr int32_t TemplateWidth = 342;
constexpr int32_t TemplateHeight = 144;
// The form's controls, as the setup dialog's template numbers them (the page uses the same ids).

std::string JoinedRows(const PlatformWindow* dialog) {
  std::string joined;
  for (const std::string& row : dialog->rows) joined += row + "\n";
  return joined;
}

}  // namespace

intptr_t PlatformDialogBox(void*, const char*, PlatformWindowProc dialogProc) {
  PlatformWindow* dialog = new PlatformWindow{};
  dialog->proc = dialogProc;
  dialog->dialog = true;
  dialog->rect = {0, 0, TemplateWidth, TemplateHeight};
  dialog->clientWidth = TemplateWidth;
  dialog->clientHeight = TemplateHeight;
  dialog->selected = -1;
  WebDialogReset();
  dialogProc(dialog, WmInitDialog, 0, 0);
  WebDialogOpen();
  while (!dialog->ended) {
    const int command = WebDialogNextCommand();
    dialogProc(dialog, WmCommand, uintptr_t(uint32_t(command)), 0);
  }
  WebDialogClose();
  const intptr_t result = dialog->result;
  delete dialog;
  return result;
}

void PlatformEndDialog(PlatformWindow* dialog, intptr_t result) {
  dialog->ended = true;
  dialog->result = result;
}

intptr_t PlatformSendItemMessage(PlatformWindow* dialog, int32_t itemId, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) {
  if (!dialog || !dialog->dialog) return 0;
  switch (message) {
    case CbAddString:
      if (itemId != IdResolution) return -1;
      dialog->rows.push_back(reinterpret_cast<const char*>(lParam));
      WebDialogSetRows(JoinedRows(dialog).c_str());
      return intptr_t(dialog->rows.size()) - 1;
    case CbSetCurSel:
      if (itemId != IdResolution) return -1;
      dialog->selected = wParam < dialog->rows.size() ? int32_t(wParam) : -1;
      WebDialogSetSelection(dialog->selected);
      return dialog->selected;
    case CbGetCurSel:
      return itemId == IdResolution ? WebDialogSelection() : -1;
    case BmSetCheck:
      if (itemId == IdWindowed || itemId == IdMusic) WebDialogSetCheck(itemId, wParam == BstChecked);
      return 0;
    case BmGetCheck:
      return itemId == IdWindowed || itemId == IdMusic ? WebDialogCheck(itemId) : 0;
    default:
      return 0;
  }
}

void PlatformMoveWindow(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  if (!window) return;
  window->rect = {x, y, x + width, y + height};
  window->clientWidth = width;
  window->clientHeight = height;
  if (window->dialog) WebDialogPlace(x, y, width, height);
}
