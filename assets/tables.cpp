// The show's fixed tables: the tile wall's group order, the captions' places and hold times, and
// where each caption image lies in the linked-in file of all captions.
#include "assets/assets.h"

// Group number of each tile, row 0 (the lowest on screen) first, 16 columns per row.
const int32_t TileOrder[192] = {
    8,  8,  8,  7,  7,  6,  6,  5, 5, 6,  6,  7,  7,  8,  8,  8,   //
    9,  8,  8,  7,  7,  6,  6,  4, 4, 6,  6,  7,  7,  8,  8,  9,   //
    9,  9,  12, 13, 14, 15, 16, 3, 3, 17, 15, 14, 13, 12, 9,  9,   //
    9,  9,  12, 13, 14, 15, 16, 2, 2, 17, 15, 14, 13, 12, 9,  9,   //
    10, 11, 12, 13, 14, 15, 16, 1, 1, 17, 15, 14, 13, 12, 11, 10,  //
    10, 11, 12, 13, 14, 15, 18, 0, 0, 18, 15, 14, 13, 12, 11, 10,  //
    10, 11, 12, 13, 14, 15, 18, 0, 0, 18, 15, 14, 13, 12, 11, 10,  //
    10, 11, 12, 13, 14, 15, 17, 1, 1, 16, 15, 14, 13, 12, 11, 10,  //
    9,  9,  12, 13, 14, 15, 17, 2, 2, 16, 15, 14, 13, 12, 9,  9,   //
    9,  9,  12, 13, 14, 15, 17, 3, 3, 16, 15, 14, 13, 12, 9,  9,   //
    9,  8,  8,  7,  7,  6,  6,  4, 4, 6,  6,  7,  7,  8,  8,  9,   //
    8,  8,  8,  7,  7,  6,  6,  5, 5, 6,  6,  7,  7,  8,  8,  8,   //
};

// Centre (x, y) in the view's plane and the local time (ms) at which each caption starts to fade.
const CaptionPlace CaptionPlacement[CaptionCount] = {
    {-0.15f, 0.2f, 14000},  {-0.35f, 0.05f, 12000}, {-0.25f, -0.1f, 10000}, {-0.25f, 0.15f, 8000},
    {-0.1f, -0.05f, 8000},  {-0.05f, 0.15f, 8000},  {-0.15f, 0.0f, 6000},   {0.2f, 0.35f, 11000},
    {0.25f, 0.2f, 10000},   {0.3f, 0.05f, 9000},    {0.35f, -0.1f, 8000},   {0.4f, -0.25f, 7000},
    {0.45f, -0.4f, 6000},   {0.5f, 0.4f, 11000},    {0.45f, 0.25f, 10000},  {0.4f, 0.1f, 9000},
    {0.35f, -0.05f, 8000},  {0.3f, -0.2f, 7000},    {0.25f, -0.35f, 6000},  {-0.25f, 0.1f, 8000},
    {0.15f, 0.1f, 7000},    {0.55f, 0.1f, 6000},    {-0.25f, -0.05f, 8000}, {0.15f, -0.05f, 7000},
    {0.55f, -0.05f, 6000},  {-0.25f, -0.2f, 8000},  {0.15f, -0.2f, 7000},   {0.55f, -0.2f, 6000},
    {0.3f, 0.2f, 8000},     {0.65f, 0.0f, 7000},    {0.4f, -0.2f, 6000},    {-0.2f, 0.0f, 11000},
    {0.2f, 0.0f, 10000},
};

// Linked in by embed.cpp: every caption image, one after the other.
extern "C" const uint8_t qv_caption_images[];

namespace {
constexpr uint32_t TitleBytes = 768 + 256 * 64, CaptionBytes = 768 + 512 * 64;
// Caption 31 (the title) lies first in the file, then captions 0 to 30, then 32.
constexpr const uint8_t* Caption(int index) {
  return index == 31   ? qv_caption_images
         : index == 32 ? qv_caption_images + TitleBytes + 31 * CaptionBytes
                       : qv_caption_images + TitleBytes + uint32_t(index) * CaptionBytes;
}
}  // namespace

const uint8_t* const CaptionImages[CaptionCount] = {
    Caption(0),  Caption(1),  Caption(2),  Caption(3),  Caption(4),  Caption(5),  Caption(6),
    Caption(7),  Caption(8),  Caption(9),  Caption(10), Caption(11), Caption(12), Caption(13),
    Caption(14), Caption(15), Caption(16), Caption(17), Caption(18), Caption(19), Caption(20),
    Caption(21), Caption(22), Caption(23), Caption(24), Caption(25), Caption(26), Caption(27),
    Caption(28), Caption(29), Caption(30), Caption(31), Caption(32)};
