// The program's icon for the desktop's windows: the MAINICON image decoded from its icon file.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int IconSize = 48;

// Decodes the first image of an icon file that holds one uncompressed 24-bit image of
// IconSize x IconSize with its transparency mask, into RGBA rows from the top; pixels the mask
// leaves out get alpha 0. False for anything else or a file too short for what it claims.
bool IconDecode(const uint8_t* file, size_t size, uint8_t* rgba);

// Gives an SDL window the program's icon (nothing when the embedded file cannot be decoded).
struct SDL_Window;
void SdlSetIcon(SDL_Window* window);
