// Texture creation from the three source formats, buffer ownership, and the blur filter.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/texture/counting_heap.h"
#include "texture/texture.h"

namespace {

// Each test starts from an empty counting heap, fails at the end on a damaged guard or a release
// of a pointer the heap never gave out, and then frees whatever it left.
class TextureHeapTest : public ::testing::Test {
 protected:
  void SetUp() override { CountingHeapReset(); }
  void TearDown() override {
    // Only blocks still live are checked here; blocks already released were checked at release and
    // counted in guardOverruns.
    EXPECT_EQ(CountingHeapCheckGuards(), 0) << "a write ran past the end of a pixel buffer";
    EXPECT_EQ(CountingHeap.guardOverruns, 0);
    EXPECT_EQ(CountingHeap.foreignFrees, 0);
    CountingHeapReset();
  }
};

// Pixels are four bytes, rows of width pixels from row 0; pixel (1, 1) of a 2-wide texture starts
// at byte 4 * (1 * 2 + 1) = 12.
std::vector<uint8_t> Pixel(const Texture& t, uint32_t x, uint32_t y) {
  const uint8_t* p = t.pixels + 4 * (y * uint32_t(t.width) + x);
  return {p[0], p[1], p[2], p[3]};
}

using Bytes = std::vector<uint8_t>;

TEST_F(TextureHeapTest, RgbSourceGivesPixelsInOrderWithTheCallsAlpha) {
  Texture t{};
  const uint8_t one[] = {10, 20, 30};
  // An RGB source gives three bytes per pixel; alpha comes from the last argument, not from the
  // source.
  TextureCreate(&t, 1, 1, TextureFlagRgb, one, 0, 0, 255);
  EXPECT_EQ(Pixel(t, 0, 0), (Bytes{10, 20, 30, 255}));
  TextureFreePixels(&t);

  // 2 x 2: pixel i takes source bytes 3i..3i+2; row 0 first.
  const uint8_t four[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Texture u{};
  TextureCreate(&u, 2, 2, TextureFlagRgb, four, 0, 0, 77);
  EXPECT_EQ(u.width, 2);
  EXPECT_EQ(u.height, 2);
  EXPECT_EQ(u.pixelCount, 4u);
  EXPECT_EQ(u.glName, 0u);
  EXPECT_EQ(Pixel(u, 0, 0), (Bytes{1, 2, 3, 77}));
  EXPECT_EQ(Pixel(u, 1, 0), (Bytes{4, 5, 6, 77}));
  EXPECT_EQ(Pixel(u, 0, 1), (Bytes{7, 8, 9, 77}));
  EXPECT_EQ(Pixel(u, 1, 1), (Bytes{10, 11, 12, 77}));
  TextureFreePixels(&u);
  EXPECT_EQ(CountingHeap.liveBlocks, 0);
}

TEST_F(TextureHeapTest, PaletteSourceLooksUpEachIndexByte) {
  // A palette source is 256 RGB entries, entry k at bytes 3k to 3k+2, then one index byte per
  // pixel; the fill values wrap modulo 256.
  std::vector<uint8_t> source(768 + 3);
  for (int i = 0; i < 768; ++i) source[i] = uint8_t(i * 7 + 3);
  source[768] = 0;
  source[769] = 255;
  source[770] = 1;
  Texture t{};
  TextureCreate(&t, 3, 1, TextureFlagPalette, source.data(), 0, 0, 200);
  EXPECT_EQ(Pixel(t, 0, 0), (Bytes{source[0], source[1], source[2], 200}));
  EXPECT_EQ(Pixel(t, 1, 0), (Bytes{source[765], source[766], source[767], 200}));
  EXPECT_EQ(Pixel(t, 2, 0), (Bytes{source[3], source[4], source[5], 200}));
  TextureFreePixels(&t);
}

struct RunsCase {
  const char* name;
  Bytes runs;
  int32_t width;
  std::vector<char> expected;  // 'A' or 'B' per pixel
};

// Run bytes are pixel counts alternating between colourA and colourB, starting with A: {1, 2, 1}
// on 4 pixels gives A, B, B, A; a zero run passes the turn, and an overlong run stops at the last
// pixel.
TEST_F(TextureHeapTest, RunSourceAlternatesColoursAndStopsAtTheLastPixel) {
  // Colours are written as 0xRRGGBBAA: each pixel's alpha is the colour's low byte, and the alpha
  // argument 99 is not used.
  const uint32_t colourA = 0x01020304;  // R 1, G 2, B 3, A 4
  const uint32_t colourB = 0xF0E0D0C0;
  const RunsCase cases[] = {
      {"empty B run hands back to A", {2, 0, 1}, 3, {'A', 'A', 'A'}},
      {"plain alternation", {1, 2, 1}, 4, {'A', 'B', 'B', 'A'}},
      {"leading empty A run", {0, 3}, 3, {'B', 'B', 'B'}},
      {"last run longer than what is left", {2, 200}, 4, {'A', 'A', 'B', 'B'}},
      {"first run alone overflows", {255, 9}, 5, {'A', 'A', 'A', 'A', 'A'}},
  };
  for (const RunsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Texture t{};
    TextureCreate(&t, c.width, 1, TextureFlagRuns, c.runs.data(), colourA, colourB, 99);
    for (int32_t x = 0; x < c.width; ++x) {
      const Bytes want = c.expected[x] == 'A' ? Bytes{1, 2, 3, 4} : Bytes{0xF0, 0xE0, 0xD0, 0xC0};
      EXPECT_EQ(Pixel(t, x, 0), want) << "pixel " << x;
    }
    EXPECT_EQ(CountingHeapCheckGuards(), 0);
    TextureFreePixels(&t);
  }
}

// With several fill bits, RGB wins over palette and runs, palette over runs, and runs over a plain
// allocation; allocation alone gives zeros.
TEST_F(TextureHeapTest, FillBitsFollowTheirPrecedence) {
  // One source that reads differently as RGB, palette and runs.
  std::vector<uint8_t> source(768 + 4);
  // Bytes read 1, 2, 3, ... so RGB gives 1, 2, 3 and a run source's first byte 1 is a one-pixel
  // run of colourA 0xAABBCCDD.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i + 1);
  source[768] = 2;  // index 2 -> palette bytes 6, 7, 8 = values 7, 8, 9
  struct Case {
    uint32_t flags;
    Bytes firstPixel;
  } cases[] = {
      {TextureFlagRgb | TextureFlagPalette, {1, 2, 3, 50}},
      {TextureFlagRgb | TextureFlagRuns | TextureFlagAlloc, {1, 2, 3, 50}},
      {TextureFlagPalette | TextureFlagRuns, {7, 8, 9, 50}},
      {TextureFlagRuns | TextureFlagAlloc, {0xAA, 0xBB, 0xCC, 0xDD}},
      {TextureFlagAlloc, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Texture t{};
    TextureCreate(&t, 1, 1, c.flags, source.data(), 0xAABBCCDD, 0x11223344, 50);
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(Pixel(t, 0, 0), c.firstPixel);
    TextureFreePixels(&t);
  }
}

TEST_F(TextureHeapTest, AllocAloneGivesAZeroBufferOfFourBytesPerPixel) {
  Texture t{};
  // 8 x 4 = 32 pixels at four bytes each is 128 bytes, all zero.
  TextureCreate(&t, 8, 4, TextureFlagAlloc);
  ASSERT_NE(t.pixels, nullptr);
  EXPECT_EQ(t.pixelCount, 32u);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(t.pixels[i], 0) << i;
  // Writing all 128 bytes stays inside the block; one more would trip the guard.
  std::memset(t.pixels, 0xFF, 128);
  // The guard sits right after the requested size, so an intact guard shows at least 128 bytes
  // were requested.
  EXPECT_EQ(CountingHeapCheckGuards(), 0);
  TextureFreePixels(&t);
}

TEST_F(TextureHeapTest, NoFillBitsSetsOnlyTheSizes) {
  Texture empty{};
  TextureCreate(&empty, 16, 8, 0);
  EXPECT_EQ(empty.width, 16);
  EXPECT_EQ(empty.height, 8);
  EXPECT_EQ(empty.pixelCount, 128u);
  EXPECT_EQ(empty.pixels, nullptr);
  EXPECT_EQ(CountingHeap.liveBlocks, 0);

  // A record that holds a buffer keeps it when the flags allocate nothing.
  Texture held{};
  TextureCreate(&held, 2, 2, TextureFlagAlloc);
  uint8_t* buffer = held.pixels;
  // No fill bits: the old 2 x 2 buffer is neither freed nor resized, while the count follows the
  // new 1 x 4 size.
  TextureCreate(&held, 1, 4, 0);
  EXPECT_EQ(held.pixels, buffer);
  EXPECT_EQ(held.pixelCount, 4u);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);
  TextureFreePixels(&held);

  // The pixel count is the low 32 bits of the unsigned product.
  Texture huge{};
  // 65536 * 65537 = 2^32 + 65536, whose low 32 bits are 65536.
  TextureCreate(&huge, 65536, 65537, 0);
  EXPECT_EQ(huge.pixelCount, 65536u);
}

TEST_F(TextureHeapTest, FreePixelsReleasesTheBufferAndKeepsTheRest) {
  Texture t{};
  TextureCreate(&t, 4, 2, TextureFlagAlloc);
  t.glName = 17;
  EXPECT_EQ(CountingHeap.liveBlocks, 1);
  TextureFreePixels(&t);
  EXPECT_EQ(t.pixels, nullptr);
  EXPECT_EQ(t.width, 4);
  EXPECT_EQ(t.height, 2);
  EXPECT_EQ(t.pixelCount, 8u);
  EXPECT_EQ(t.glName, 17u);
  EXPECT_EQ(CountingHeap.liveBlocks, 0);
}

// ---- blur ----

// A texture of w x h whose pixels are set by the caller, alpha defaulting to a pattern.
Texture Make(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Texture t{};
  TextureCreate(&t, w, h, TextureFlagAlloc);
  for (uint32_t i = 0; i < t.pixelCount; ++i) {
    t.pixels[4 * i + 0] = r;
    t.pixels[4 * i + 1] = g;
    t.pixels[4 * i + 2] = b;
    t.pixels[4 * i + 3] = a;
  }
  return t;
}

void SetPixel(Texture& t, uint32_t x, uint32_t y, Bytes v) {
  std::memcpy(t.pixels + 4 * (y * uint32_t(t.width) + x), v.data(), 4);
}

// Each output is the mean of four equal values, so a uniform texture comes back unchanged, also on
// 1 x 1 where every neighbour wraps to the pixel itself.
TEST_F(TextureHeapTest, BlurLeavesAUniformTextureUnchanged) {
  const int32_t sizes[][2] = {{4, 4}, {3, 5}, {1, 1}, {16, 2}};
  for (auto& size : sizes) {
    for (uint32_t flags : {0u, uint32_t(TextureFlagBlurAlpha)}) {
      SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " flags " << flags);
      Texture src = Make(size[0], size[1], 201, 3, 77, 149);
      Texture dst{};
      TextureBlur(&src, &dst, flags);
      EXPECT_EQ(dst.width, size[0]);
      EXPECT_EQ(dst.height, size[1]);
      for (uint32_t y = 0; y < uint32_t(size[1]); ++y)
        for (uint32_t x = 0; x < uint32_t(size[0]); ++x)
          EXPECT_EQ(Pixel(dst, x, y), (Bytes{201, 3, 77, 149})) << x << "," << y;
      TextureFreePixels(&src);
      TextureFreePixels(&dst);
    }
  }
}

// Expected value of channel 0 (and alpha where `alpha` is set) for each pixel, row 0 first.
void ExpectRedPlane(const Texture& t, const std::vector<int>& red) {
  // Only channel 0 is compared; red holds one value per pixel in the buffer's row order.
  for (uint32_t y = 0; y < uint32_t(t.height); ++y)
    for (uint32_t x = 0; x < uint32_t(t.width); ++x)
      EXPECT_EQ(t.pixels[4 * (y * t.width + x)], red[y * t.width + x]) << "at " << x << "," << y;
}

TEST_F(TextureHeapTest, BlurAveragesTheFourDiagonalNeighboursWithWrapAround) {
  // A white impulse at (0, 0) of a black 4 x 4 lands a quarter on each wrapped diagonal.
  Texture src = Make(4, 4, 0, 0, 0, 0);
  // Distinct alphas, i * 13 for pixel i, show if a colour-only blur took alpha from any pixel but
  // the one it writes.
  for (uint32_t i = 0; i < 16; ++i) src.pixels[4 * i + 3] = uint8_t(i * 13);
  SetPixel(src, 0, 0, {255, 255, 255, 31});
  Texture dst{};
  TextureBlur(&src, &dst, 0);
  // (0, 0) is a diagonal neighbour of (1, 1), (3, 1), (1, 3) and (3, 3) once indices wrap from 3
  // to 0; each gets 255 / 4 = 63, fraction dropped.
  ExpectRedPlane(dst, {0, 0, 0, 0,
                       0, 63, 0, 63,
                       0, 0, 0, 0,
                       0, 63, 0, 63});
  EXPECT_EQ(Pixel(dst, 1, 1), (Bytes{63, 63, 63, uint8_t(5 * 13)}));
  // Colour only: every alpha is the source's own.
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(dst.pixels[4 * i + 3], src.pixels[4 * i + 3]) << "alpha of pixel " << i;
  TextureFreePixels(&src);
  TextureFreePixels(&dst);
}

TEST_F(TextureHeapTest, BlurWithAlphaAveragesAlphaLikeTheColours) {
  Texture src = Make(4, 4, 0, 0, 0, 0);
  // Alpha 200 at (2, 1) reaches its diagonals (1, 0), (3, 0), (1, 2) and (3, 2) as 200 / 4 = 50.
  SetPixel(src, 2, 1, {0, 0, 0, 200});
  Texture dst{};
  TextureBlur(&src, &dst, TextureFlagBlurAlpha);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      const bool diagonal = (x == 1 || x == 3) && (y == 0 || y == 2);
      EXPECT_EQ(dst.pixels[4 * (y * 4 + x) + 3], diagonal ? 50 : 0) << x << "," << y;
    }
  TextureFreePixels(&src);
  TextureFreePixels(&dst);
}

TEST_F(TextureHeapTest, BlurWrapsToTheOppositeEdgeForEverySize) {
  // One pixel wide: each pixel is the mean of the one above and the one below, wrapping.
  Texture column = Make(1, 4, 0, 0, 0, 255);
  const uint8_t reds[] = {40, 80, 120, 200};
  for (uint32_t y = 0; y < 4; ++y) column.pixels[4 * y] = reds[y];
  Texture out{};
  TextureBlur(&column, &out, 0);
  // At width 1 both horizontal neighbours wrap to the same column, so row 0 gets (2 * 200 + 2 *
  // 80) / 4 = 140, row 3 coming in by wrap.
  ExpectRedPlane(out, {(200 + 80) / 2, (40 + 120) / 2, (80 + 200) / 2, (120 + 40) / 2});
  TextureFreePixels(&column);
  TextureFreePixels(&out);

  // 3 x 3 and 5 x 3 (not powers of two): column 0's left neighbour is the last column.
  Texture odd = Make(3, 3, 0, 0, 0, 255);
  SetPixel(odd, 0, 0, {252, 0, 0, 255});
  TextureBlur(&odd, &out, 0);
  // Column 0's left is column 2 and row 0's lower neighbour is row 2, so 252 / 4 = 63 lands on
  // columns and rows 1 and 2.
  ExpectRedPlane(out, {0, 0, 0,
                       0, 63, 63,
                       0, 63, 63});
  TextureFreePixels(&odd);
  TextureFreePixels(&out);

  Texture wide = Make(5, 3, 0, 0, 0, 255);
  SetPixel(wide, 4, 2, {100, 0, 0, 255});
  TextureBlur(&wide, &out, 0);
  // The impulse at (4, 2) reaches x 3 and x 0 (wrapped from 5) in rows 1 and 0 (wrapped from 3),
  // each as 100 / 4 = 25.
  ExpectRedPlane(out, {25, 0, 0, 25, 0,
                       25, 0, 0, 25, 0,
                       0, 0, 0, 0, 0});
  TextureFreePixels(&wide);
  TextureFreePixels(&out);
}

TEST_F(TextureHeapTest, BlurLeavesTheSourceUnlessAskedToFreeIt) {
  Texture src = Make(2, 2, 9, 9, 9, 9);
  src.glName = 5;
  Texture dst{};
  TextureBlur(&src, &dst, 0);
  EXPECT_NE(src.pixels, nullptr);
  EXPECT_EQ(src.glName, 5u);
  EXPECT_EQ(dst.glName, 0u);
  EXPECT_EQ(CountingHeap.liveBlocks, 2);
  TextureFreePixels(&dst);

  TextureBlur(&src, &dst, FlagFreeSource);
  EXPECT_EQ(src.pixels, nullptr);
  EXPECT_EQ(src.glName, 5u);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);
  EXPECT_EQ(Pixel(dst, 1, 1), (Bytes{9, 9, 9, 9}));
  TextureFreePixels(&dst);
}

TEST_F(TextureHeapTest, BlurPassesPingPongIntoTheFirstRecord) {
  // Two passes of an impulse on 4 x 4 put a quarter of it on the four even-even pixels.
  Texture a = Make(4, 4, 0, 0, 0, 0);
  SetPixel(a, 0, 0, {255, 0, 0, 255});
  Texture b{};
  // A count of 1 gives two blurs: the first puts 63 on the four odd-odd pixels, the second gathers
  // those four onto each even-even pixel as (4 * 63) / 4 = 63, alpha alike; the result ends in a
  // and b holds no pixels.
  TextureBlurPasses(&a, &b, 1, TextureFlagBlurAlpha | FlagFreeSource);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.width, 4);
  EXPECT_EQ(b.height, 4);
  ASSERT_NE(a.pixels, nullptr);
  ExpectRedPlane(a, {63, 0, 63, 0,
                     0, 0, 0, 0,
                     63, 0, 63, 0,
                     0, 0, 0, 0});
  EXPECT_EQ(Pixel(a, 2, 2), (Bytes{63, 0, 0, 63}));
  // One block: each intermediate source was freed by FlagFreeSource, leaving only a's final
  // buffer.
  EXPECT_EQ(CountingHeap.liveBlocks, 1) << "a pass lost or kept a buffer";

  // b is empty again and serves as the scratch record of the next call.
  TextureBlurPasses(&a, &b, 3, TextureFlagBlurAlpha | FlagFreeSource);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);

  uint8_t* before = a.pixels;
  TextureBlurPasses(&a, &b, 0, TextureFlagBlurAlpha | FlagFreeSource);
  EXPECT_EQ(a.pixels, before);
  EXPECT_EQ(CountingHeap.liveBlocks, 1);
  TextureFreePixels(&a);
}

}  // namespace
