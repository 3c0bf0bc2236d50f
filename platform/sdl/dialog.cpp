// The setup dialog on the Linux desktop: the same controls, texts, defaults and tab order as the
// Windows dialog, drawn with Dear ImGui in a small window of its own. The dialog procedure gets
// the same messages as on Windows, so the choices are kept by the program's own dialog logic.
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>

#include "platform/gl.h"
#include "platform/sdl/dialog_look.h"
#include "platform/sdl/icon.h"
#include "platform/sdl/options.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// Dialog units of the template, in pixels for the classic 8-point dialog font at 96 DPI; times
// the desktop's scale once the dialog starts.
float Scale = 1;
float UnitX = 1.5f;
float UnitY = 1.625f;
constexpr int TemplateWidth = 152;
constexpr int TemplateHeight = 59;

// The dialog's texts, as in the template.
const char TextStart[] = "Başla";
const char TextDisplay[] = "Görüntü Ayarları";
const char TextWindowed[] = "Pencere";
const char TextOptions[] = "Seçenekler";
const char TextMusic[] = "Müzik";

ImVec2 Units(float x, float y) { return ImVec2(x * UnitX, y * UnitY); }

void Command(PlatformWindow* dialog, PlatformWindowProc proc, uint32_t id, uint32_t code) {
  proc(dialog, WmCommand, (static_cast<uintptr_t>(code) << 16) | id, 0);
}

void GroupBox(const char* label, float x, float y, float width, float height) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 origin = ImGui::GetWindowPos();
  ImVec2 topLeft = ImVec2(origin.x + x * UnitX, origin.y + y * UnitY + 6 * Scale);
  ImVec2 bottomRight = ImVec2(origin.x + (x + width) * UnitX, origin.y + (y + height) * UnitY);
  draw->AddRect(topLeft, bottomRight, ImGui::GetColorU32(ImGuiCol_Border));
  ImVec2 textSize = ImGui::CalcTextSize(label);
  ImVec2 textPos = ImVec2(topLeft.x + 6 * Scale, topLeft.y - textSize.y / 2);
  draw->AddRectFilled(ImVec2(textPos.x - 2 * Scale, textPos.y),
                      ImVec2(textPos.x + textSize.x + 2 * Scale, textPos.y + textSize.y),
                      ImGui::GetColorU32(ImGuiCol_WindowBg));
  draw->AddText(textPos, ImGui::GetColorU32(ImGuiCol_Text), label);
}

// The controls that take the keyboard focus, in tab order.
enum Focus { FocusStart, FocusResolution, FocusWindowed, FocusMusic, FocusCount };

// Draws the focus frame around the item just submitted when it holds the focus.
void FocusFrame(int focus, int item) {
  if (focus != item) return;
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  float d = 2 * Scale;
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d),
                                      ImGui::GetColorU32(ImGuiCol_Text), 0.0f, 0, Scale);
}

void Toggle(PlatformWindow* dialog, PlatformWindowProc proc, int32_t id) {
  SdlControl* box = SdlFindControl(dialog, id);
  box->checked = !box->checked;
  Command(dialog, proc, static_cast<uint32_t>(id), 0);
}

// Up and down arrows step the selection of a drop-down list without opening it.
void StepSelection(PlatformWindow* dialog, PlatformWindowProc proc, int step) {
  SdlControl* list = SdlFindControl(dialog, IdResolution);
  intptr_t row = list->selection + step;
  if (row < 0 || row >= static_cast<intptr_t>(list->items.size())) return;
  list->selection = row;
  Command(dialog, proc, IdResolution, CbnSelChange);
}

// The command line's choices, made in the dialog as the user would make them.
void ApplyCommandLine(PlatformWindow* dialog, PlatformWindowProc proc) {
  const SdlOptions& options = SdlCommandLine;
  SdlControl* list = SdlFindControl(dialog, IdResolution);
  if (options.row >= 0 && options.row < static_cast<int>(list->items.size()) && options.row != list->selection) {
    list->selection = options.row;
    Command(dialog, proc, IdResolution, CbnSelChange);
  }
  if (options.windowed != (SdlFindControl(dialog, IdWindowed)->checked != 0)) Toggle(dialog, proc, IdWindowed);
  if (options.noMusic == (SdlFindControl(dialog, IdMusic)->checked != 0)) Toggle(dialog, proc, IdMusic);
}

// The face fontconfig finds with every letter of the dialog, else the built-in one: never a face
// that would draw the Turkish letters as "?".
void LoadFont() {
  ImGuiIO& io = ImGui::GetIO();
  // Latin-1 with the Turkish letters.
  static const ImWchar ranges[] = {0x0020, 0x00FF, 0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F, 0};
  static const char* const texts[] = {"Quorvask", TextStart, TextDisplay, TextWindowed, TextOptions,
                                      TextMusic, "640x480800x6001024x768"};
  const float size = 13.0f * Scale;
  std::string file;
  int index = 0;
  if (SdlFindDialogFont(texts, 7, &file, &index)) {
    ImFontConfig config;
    config.FontNo = index;
    if (io.Fonts->AddFontFromFileTTF(file.c_str(), size, &config, ranges)) return;
  }
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the face lives in the program's read-only data
  io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(qv_dialog_face), static_cast<int>(qv_dialog_face_size),
                                 size, &config, ranges);
}

}  // namespace

SdlControl* SdlFindControl(PlatformWindow* window, int32_t id) {
  for (SdlControl& control : window->controls)
    if (control.id == id) return &control;
  return nullptr;
}

intptr_t PlatformDialogBox(void*, const char*, PlatformWindowProc dialogProc) {
  if (!SdlInit()) return 0;
  PlatformWindow* dialog = new PlatformWindow{};
  dialog->proc = dialogProc;
  dialog->framed = true;
  Scale = SdlDesktopScale();
  UnitX = 1.5f * Scale;
  UnitY = 1.625f * Scale;
  dialog->clientWidth = static_cast<int32_t>(TemplateWidth * UnitX);
  dialog->clientHeight = static_cast<int32_t>(TemplateHeight * UnitY);
  dialog->controls = {{IdResolution, {}, -1, 0}, {IdWindowed, {}, -1, 0}, {IdMusic, {}, -1, 0}};

  // --go: the dialog is confirmed with the command line's choices and never shown.
  if (SdlCommandLine.go) {
    dialogProc(dialog, WmInitDialog, 0, 0);
    ApplyCommandLine(dialog, dialogProc);
    Command(dialog, dialogProc, IdOk, 0);
    intptr_t result = dialog->result;
    delete dialog;
    return result;
  }

  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  dialog->sdl = SDL_CreateWindow("Quorvask", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, dialog->clientWidth,
                                 dialog->clientHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!dialog->sdl) {
    SdlFail("cannot create the setup dialog");
    delete dialog;
    return 0;
  }
  SDL_GLContext gl = SDL_GL_CreateContext(dialog->sdl);
  if (!gl) {
    SdlFail("cannot create the setup dialog's OpenGL context");
    SDL_DestroyWindow(dialog->sdl);
    delete dialog;
    return 0;
  }
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  // Keyboard handling is the dialog's own, so that tab order, Space and Enter behave as on Windows.
  LoadFont();
  ImGui::StyleColorsLight();
  ImGui::GetStyle().ScaleAllSizes(Scale);
  ImGui_ImplSDL2_InitForOpenGL(dialog->sdl, gl);
  ImGui_ImplOpenGL2_Init();

  dialogProc(dialog, WmInitDialog, 0, 0);
  ApplyCommandLine(dialog, dialogProc);
  SdlSetIcon(dialog->sdl);
  SDL_ShowWindow(dialog->sdl);
  SDL_RaiseWindow(dialog->sdl);

  int focus = FocusStart;  // the default button has the focus first
  while (!dialog->ended) {
    SDL_Event event;
    bool popupOpen = ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    // Once Enter, Escape or the close box has ended the dialog, the rest of the batch is not
    // the dialog's any more: a confirm followed by Escape stays a confirm. Dear ImGui sees a
    // mouse button only in the next frame, so the batch stops there and the rest waits behind
    // that frame: a click on "Başla" followed by Escape stays a confirm too.
    while (!dialog->ended && SDL_PollEvent(&event)) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) break;
      if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        Command(dialog, dialogProc, IdCancel, 0);
      } else if (event.type == SDL_KEYDOWN && !popupOpen) {
        SDL_Keycode key = event.key.keysym.sym;
        bool shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
        if (key == SDLK_ESCAPE) {
          Command(dialog, dialogProc, IdCancel, 0);
        } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
          Command(dialog, dialogProc, IdOk, 0);
        } else if (key == SDLK_TAB) {
          focus = (focus + (shift ? FocusCount - 1 : 1)) % FocusCount;
        } else if (key == SDLK_SPACE) {
          if (focus == FocusStart) Command(dialog, dialogProc, IdOk, 0);
          if (focus == FocusWindowed) Toggle(dialog, dialogProc, IdWindowed);
          if (focus == FocusMusic) Toggle(dialog, dialogProc, IdMusic);
        } else if ((key == SDLK_UP || key == SDLK_DOWN) && focus == FocusResolution) {
          StepSelection(dialog, dialogProc, key == SDLK_UP ? -1 : 1);
        }
      }
    }
    if (dialog->ended) break;

    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("Quorvask", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);

    // Submission order is the tab order: the default button first, as in the template.
    ImGui::SetCursorPos(Units(90, 43));
    if (ImGui::Button(TextStart, Units(60, 14))) Command(dialog, dialogProc, IdOk, 0);
    FocusFrame(focus, FocusStart);

    GroupBox(TextDisplay, 5, 4, 80, 53);
    SdlControl* resolution = SdlFindControl(dialog, IdResolution);
    ImGui::SetCursorPos(Units(15, 20));
    ImGui::SetNextItemWidth(60 * UnitX);
    const char* preview = resolution->selection >= 0 && resolution->selection < static_cast<intptr_t>(resolution->items.size())
                              ? resolution->items[static_cast<size_t>(resolution->selection)].c_str()
                              : "";
    if (ImGui::BeginCombo("##resolution", preview)) {
      for (size_t row = 0; row < resolution->items.size(); row++) {
        bool selected = static_cast<intptr_t>(row) == resolution->selection;
        if (ImGui::Selectable(resolution->items[row].c_str(), selected) && !selected) {
          resolution->selection = static_cast<intptr_t>(row);
          Command(dialog, dialogProc, IdResolution, CbnSelChange);
        }
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemActivated()) focus = FocusResolution;
    FocusFrame(focus, FocusResolution);

    SdlControl* windowed = SdlFindControl(dialog, IdWindowed);
    bool windowedChecked = windowed->checked != 0;
    ImGui::SetCursorPos(Units(15, 40));
    if (ImGui::Checkbox(TextWindowed, &windowedChecked)) {
      windowed->checked = windowedChecked;
      Command(dialog, dialogProc, IdWindowed, 0);
      focus = FocusWindowed;
    }
    FocusFrame(focus, FocusWindowed);

    GroupBox(TextOptions, 90, 4, 60, 34);
    SdlControl* music = SdlFindControl(dialog, IdMusic);
    bool musicChecked = music->checked != 0;
    ImGui::SetCursorPos(Units(100, 20));
    if (ImGui::Checkbox(TextMusic, &musicChecked)) {
      music->checked = musicChecked;
      Command(dialog, dialogProc, IdMusic, 0);
      focus = FocusMusic;
    }
    FocusFrame(focus, FocusMusic);

    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(dialog->sdl);
    SDL_Delay(10);
  }

  // Input still queued for the dialog goes with it, so that none of it reaches the show window.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
  ImGui_ImplOpenGL2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(dialog->sdl);
  intptr_t result = dialog->result;
  delete dialog;
  return result;
}

// The first end is the dialog's result; nothing after it changes the result.
void PlatformEndDialog(PlatformWindow* dialog, intptr_t result) {
  if (dialog->ended) return;
  dialog->ended = true;
  dialog->result = result;
}

intptr_t PlatformSendItemMessage(PlatformWindow* dialog, int32_t itemId, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) {
  SdlControl* control = SdlFindControl(dialog, itemId);
  if (!control) return 0;
  switch (message) {
    case CbAddString:
      control->items.push_back(reinterpret_cast<const char*>(lParam));
      return static_cast<intptr_t>(control->items.size()) - 1;
    case CbSetCurSel:
      control->selection = wParam < control->items.size() ? static_cast<intptr_t>(wParam) : -1;
      return control->selection;
    case CbGetCurSel:
      return control->selection;
    case BmSetCheck:
      control->checked = static_cast<intptr_t>(wParam);
      return 0;
    case BmGetCheck:
      return control->checked;
    default:
      return 0;
  }
}
