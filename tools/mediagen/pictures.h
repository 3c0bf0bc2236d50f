// The show's pictures: the emblem, the film strip's eight pictures and the program icon.
#pragma once
#include "tools/mediagen/raster.h"

constexpr int RibbonWidth = 64, RibbonHeight = 512, RibbonCount = 8;

// The round emblem on pure black, `size` pixels square (128 for the show, 48 for the icon).
Canvas Emblem(int size);

// Film-strip picture `index` (0..7), 64 x 512, with sprocket holes on its edges.
Canvas RibbonPicture(int index);

// A Windows icon file holding one 48 x 48 image with 24-bit colour; black is masked out.
Bytes IconFile(const Canvas& picture);
