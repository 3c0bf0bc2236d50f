// Minimal PNG output (8-bit RGB) for the contact sheet.
#pragma once
#include "tools/mediagen/bytes.h"

// `rgb` holds width x height pixels, top row first.
Bytes PngEncode(int width, int height, const Bytes& rgb);
