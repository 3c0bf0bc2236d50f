// The icon file built into the desktop program, set on its windows.
#include <SDL.h>

#include "platform/sdl/icon.h"

// The icon file's bytes, linked in as they are.
extern "C" const uint8_t qv_icon_file[];
extern "C" const uint32_t qv_icon_file_size;
asm(".section .rodata\n"
    ".balign 4\n"
    ".globl qv_icon_file\n"
    "qv_icon_file:\n"
    ".incbin \"" QV_ICON_FILE "\"\n"
    "qv_icon_file_end:\n"
    ".balign 4\n"
    ".globl qv_icon_file_size\n"
    "qv_icon_file_size:\n"
    ".long qv_icon_file_end - qv_icon_file\n"
    ".text\n");

void SdlSetIcon(SDL_Window* window) {
  static uint8_t pixels[IconSize * IconSize * 4];
  static int decoded;  // 0 not yet, 1 decoded, -1 unusable
  if (decoded == 0) decoded = IconDecode(qv_icon_file, qv_icon_file_size, pixels) ? 1 : -1;
  if (decoded < 0 || !window) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, IconSize, IconSize, 32, IconSize * 4,
                                                            SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}
