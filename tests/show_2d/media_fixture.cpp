// Small stand-in media for the 2D scene tests: a disc emblem and plain caption bars.
#include "tests/show_2d/media_fixture.h"

#include <cstddef>

#include "assets/assets.h"

namespace {

// The red square covers columns and rows 8 to 15 of the 128 x 128 gear image.
constexpr bool Red(int x, int y) { return x >= 8 && x < 16 && y >= 8 && y < 16; }
// A pixel is lit inside the disc of radius 40 around (64, 64), rim included, or in the red square.
// For example, (104, 64) has dx = 40 and is lit, while (105, 64) is not. The square lies wholly
// outside the disc, since its nearest corner (15, 15) is about 69 from the centre.
constexpr bool Lit(int x, int y) {
  const int dx = x - 64, dy = y - 64;
  return dx * dx + dy * dy <= 40 * 40 || Red(x, y);
}

// Byte i belongs to pixel i / 3 in row-major order and to channel i % 3. For example, i = 4257 is
// pixel (11, 11), channel 0, which lies in the square and gives 255; i = 4258 is channel 1 of that
// pixel and gives 0. Lit pixels outside the square are white and unlit ones are black.
constexpr uint8_t GearByte(size_t i) {
  const int pixel = int(i / 3), channel = int(i % 3);
  const int x = pixel % 128, y = pixel / 128;
  if (!Lit(x, y)) return 0;
  if (Red(x, y)) return channel == 0 ? 255 : 0;
  return 255;
}

// Each caption is 768 palette bytes (256 RGB entries) followed by one index byte per pixel, sized
// for 512 x 64. The storage starts zeroed and MediaFixtureFill writes it.
uint8_t CaptionStorage[CaptionCount][768 + 512 * 64];

}  // namespace

// The table must be a constant array, so its initializer is spelled out by repetition.
#define QV_B1(n) GearByte(n),
// Each level expands four of the level below, so QV_B4096(n) yields GearByte(n) through GearByte(n
// + 4095). Twelve of these, starting at multiples of 4096, cover all 49152 = 128 * 128 * 3 bytes.
#define QV_B4(n) QV_B1(n) QV_B1(n + 1) QV_B1(n + 2) QV_B1(n + 3)
#define QV_B16(n) QV_B4(n) QV_B4(n + 4) QV_B4(n + 8) QV_B4(n + 12)
#define QV_B64(n) QV_B16(n) QV_B16(n + 16) QV_B16(n + 32) QV_B16(n + 48)
#define QV_B256(n) QV_B64(n) QV_B64(n + 64) QV_B64(n + 128) QV_B64(n + 192)
#define QV_B1024(n) QV_B256(n) QV_B256(n + 256) QV_B256(n + 512) QV_B256(n + 768)
#define QV_B4096(n) QV_B1024(n) QV_B1024(n + 1024) QV_B1024(n + 2048) QV_B1024(n + 3072)
const uint8_t GearImage[128 * 128 * 3] = {
    QV_B4096(0) QV_B4096(4096) QV_B4096(8192) QV_B4096(12288) QV_B4096(16384) QV_B4096(20480)
    QV_B4096(24576) QV_B4096(28672) QV_B4096(32768) QV_B4096(36864) QV_B4096(40960)
    QV_B4096(45056)};

// Each pointer names a row of CaptionStorage, so MediaFixtureFill changes the images without this
// table changing.
const uint8_t* const CaptionImages[CaptionCount] = {
    CaptionStorage[0],  CaptionStorage[1],  CaptionStorage[2],  CaptionStorage[3],
    CaptionStorage[4],  CaptionStorage[5],  CaptionStorage[6],  CaptionStorage[7],
    CaptionStorage[8],  CaptionStorage[9],  CaptionStorage[10], CaptionStorage[11],
    CaptionStorage[12], CaptionStorage[13], CaptionStorage[14], CaptionStorage[15],
    CaptionStorage[16], CaptionStorage[17], CaptionStorage[18], CaptionStorage[19],
    CaptionStorage[20], CaptionStorage[21], CaptionStorage[22], CaptionStorage[23],
    CaptionStorage[24], CaptionStorage[25], CaptionStorage[26], CaptionStorage[27],
    CaptionStorage[28], CaptionStorage[29], CaptionStorage[30], CaptionStorage[31],
    CaptionStorage[32]};

// The placements of the show.
const CaptionPlace CaptionPlacement[CaptionCount] = {
    {-0.15f, 0.2f, 14000}, {-0.35f, 0.05f, 12000}, {-0.25f, -0.1f, 10000}, {-0.25f, 0.15f, 8000},
    {-0.1f, -0.05f, 8000}, {-0.05f, 0.15f, 8000},  {-0.15f, 0.0f, 6000},   {0.2f, 0.35f, 11000},
    {0.25f, 0.2f, 10000},  {0.3f, 0.05f, 9000},    {0.35f, -0.1f, 8000},   {0.4f, -0.25f, 7000},
    {0.45f, -0.4f, 6000},  {0.5f, 0.4f, 11000},    {0.45f, 0.25f, 10000},  {0.4f, 0.1f, 9000},
    {0.35f, -0.05f, 8000}, {0.3f, -0.2f, 7000},    {0.25f, -0.35f, 6000},  {-0.25f, 0.1f, 8000},
    {0.15f, 0.1f, 7000},   {0.55f, 0.1f, 6000},    {-0.25f, -0.05f, 8000}, {0.15f, -0.05f, 7000},
    {0.55f, -0.05f, 6000}, {-0.25f, -0.2f, 8000},  {0.15f, -0.2f, 7000},   {0.55f, -0.2f, 6000},
    {0.3f, 0.2f, 8000},    {0.65f, 0.0f, 7000},    {0.4f, -0.2f, 6000},    {-0.2f, 0.0f, 11000},
    {0.2f, 0.0f, 10000}};

// The order in which the tiles of the show appear, row 0 (lowest) first.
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
    8,  8,  8,  7,  7,  6,  6,  5, 5, 6,  6,  7,  7,  8,  8,  8};

// This lets tests predict which texels of GearImage are lit.
bool GearFixtureLit(int x, int y) { return Lit(x, y); }

// The channels vary linearly with k and stay in 0..255 up to k = 32. For example, caption 32 gives
// 228, 104, 220.
void CaptionFixtureColour(int k, uint8_t rgb[3]) {
  rgb[0] = uint8_t(100 + 4 * k);
  rgb[1] = uint8_t(200 - 3 * k);
  rgb[2] = uint8_t(60 + 5 * k);
}

// Palette entry 1 sits at bytes 3..5, and pixel indices start at byte 768 with a row stride of w.
// The stray byte 600 is the red channel of entry 200.
void MediaFixtureFill() {
  for (int k = 0; k < CaptionCount; ++k) {
    uint8_t* image = CaptionStorage[k];
    // Caption 31 is 256 wide. The whole buffer is still zeroed, so its unused tail stays 0.
    const int w = k == 31 ? 256 : 512;
    for (int i = 0; i < 768 + 512 * 64; ++i) image[i] = 0;
    CaptionFixtureColour(k, image + 3);
    // A stray palette entry that no index names: it must not show.
    image[3 * 200] = 255;
    // For w = 512 this marks columns 128..383 of rows 16..47 with index 1.
    for (int y = 16; y < 48; ++y)
      for (int x = w / 4; x < 3 * w / 4; ++x) image[768 + y * w + x] = 1;
  }
}
