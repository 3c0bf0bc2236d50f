// Checks the embedded media against the formats the loader and the scenes read: the module's
// structure and settings, where the images are pure black, and the fixed tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "assets/assets.h"

namespace {

// Assembles a 16-bit value little-endian, low byte first.
uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Joins two little-endian halves into a 32-bit value, with the half at p as the low word.
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// One unpacked pattern cell; any field the packed form leaves out stays zero.
struct Cell {
  uint8_t note, instrument, volume, effect, parameter;
};

// The module walked the way an XM reader walks it; every length must land inside the file.
struct Module {
  // Set only when the walk consumes exactly every byte of the input, no more and no less.
  bool ok = false;
  uint32_t songLength = 0, restart = 0, channels = 0, patternCount = 0, instrumentCount = 0, flags = 0;
  uint32_t speed = 0, bpm = 0, version = 0;
  std::vector<uint8_t> orders;
  std::vector<std::vector<Cell>> patterns;  // rows x channels cells each
  std::vector<uint32_t> rows;
  std::vector<uint32_t> sampleCounts;
  std::vector<uint8_t> sampleTypes;
  // Offset where the walk stopped, shown in the failure message when ok is false.
  size_t end = 0;
};

// Stops at the first inconsistency and returns with ok false, keeping whatever fields were filled
// up to that point.
Module Walk(const uint8_t* d, size_t size) {
  Module m;
  // Inputs shorter than 336 bytes, or without the 17-byte signature, are rejected before any
  // offset is read.
  if (size < 336 || std::memcmp(d, "Extended Module: ", 17) != 0) return m;
  m.version = Read16(d + 58);
  const uint32_t header = Read32(d + 60);
  m.songLength = Read16(d + 64), m.restart = Read16(d + 66), m.channels = Read16(d + 68);
  m.patternCount = Read16(d + 70), m.instrumentCount = Read16(d + 72), m.flags = Read16(d + 74);
  m.speed = Read16(d + 76), m.bpm = Read16(d + 78);
  m.orders.assign(d + 80, d + 80 + m.songLength);
  // The header size is counted from offset 60 itself, so a header value of 276 puts the first
  // pattern at 336.
  size_t at = 60 + header;
  for (uint32_t p = 0; p < m.patternCount; ++p) {
    if (at + 9 > size) return m;
    // Row count and packed data size sit at +5 and +7; the pattern header's own length at +0 then
    // skips past it.
    const uint32_t rows = Read16(d + at + 5), packed = Read16(d + at + 7);
    at += Read32(d + at);
    const size_t dataEnd = at + packed;
    std::vector<Cell> cells;
    // A byte with the top bit set is a mask naming which of the five fields follow; any other byte
    // is the note of a full five-byte cell.
    while (at < dataEnd && at < size) {
      Cell c{};
      uint8_t b = d[at++];
      // For example, b = 0x83 reads a note and an instrument and leaves volume, effect and
      // parameter at zero.
      if (b & 0x80) {
        if (b & 1) c.note = d[at++];
        if (b & 2) c.instrument = d[at++];
        if (b & 4) c.volume = d[at++];
        if (b & 8) c.effect = d[at++];
        if (b & 16) c.parameter = d[at++];
      } else {
        c = {b, d[at], d[at + 1], d[at + 2], d[at + 3]};
        at += 4;
      }
      cells.push_back(c);
    }
    // Decoding must end exactly at the packed size and give rows times channels cells: 64 rows of
    // 24 channels means 1536 cells.
    if (at != dataEnd || cells.size() != size_t(rows) * m.channels) return m;
    m.rows.push_back(rows);
    m.patterns.push_back(cells);
  }
  for (uint32_t i = 0; i < m.instrumentCount; ++i) {
    if (at + 29 > size) return m;
    const size_t start = at;
    // The sample count is at +27; the header length at +0 is measured from the instrument's start.
    const uint32_t samples = Read16(d + at + 27);
    m.sampleCounts.push_back(samples);
    at = start + Read32(d + at);
    uint32_t dataBytes = 0;
    // All 40-byte sample headers come first, and the sample data follows them as one block,
    // skipped in a single step afterwards.
    for (uint32_t s = 0; s < samples; ++s, at += 40) {
      if (at + 40 > size) return m;
      const uint32_t length = Read32(d + at), loopStart = Read32(d + at + 4), loopLength = Read32(d + at + 8);
      const uint8_t type = d[at + 14];
      m.sampleTypes.push_back(type);
      // Nonzero low two type bits mark a looped sample, whose loop must fit inside its length.
      if ((type & 3) && loopStart + loopLength > length) return m;  // a loop past the sample's end
      dataBytes += length;
    }
    at += dataBytes;
  }
  m.end = at;
  m.ok = at == size;
  return m;
}

TEST(EmbeddedModule, IsAWellFormedXmWithTheShowsSettings) {
  const Module m = Walk(EmbeddedModule, EmbeddedModuleSize);
  ASSERT_TRUE(m.ok) << "structure ends at " << m.end << " of " << EmbeddedModuleSize << " bytes";
  EXPECT_EQ(m.version, 0x0104u);
  EXPECT_EQ(m.channels, 24u);
  EXPECT_EQ(m.flags & 1, 1u) << "linear frequency table";
  EXPECT_EQ(m.speed, 4u);
  EXPECT_EQ(m.bpm, 125u);
  ASSERT_GT(m.songLength, 0u);
  EXPECT_LT(m.restart, m.songLength);
  // Every order entry must name a pattern that exists.
  for (uint8_t o : m.orders) EXPECT_LT(o, m.patternCount);
  for (uint32_t r : m.rows) {
    EXPECT_GE(r, 32u);
    EXPECT_LE(r, 256u);
  }
  for (uint32_t n : m.sampleCounts) EXPECT_LE(n, 16u);
}

TEST(EmbeddedModule, CellsStayInsideWhatThePlayerAccepts) {
  const Module m = Walk(EmbeddedModule, EmbeddedModuleSize);
  ASSERT_TRUE(m.ok);
  for (const auto& cells : m.patterns)
    for (const Cell& c : cells) {
      EXPECT_LE(c.note, 97);
      EXPECT_LE(c.instrument, m.instrumentCount);
      if (c.instrument) {
        // Instrument numbers are 1-based and zero means none, hence the index minus one.
        EXPECT_GT(m.sampleCounts[c.instrument - 1], 0u) << "an instrument without sample";
      }
      EXPECT_LE(c.effect, 35);
      if (c.volume) {
        // Nonzero volume bytes below 0x10 are rejected.
        EXPECT_GE(c.volume, 0x10) << "a volume byte that does nothing";
      }
    }
}

// Plays the order list as the replay engine sequences it (rows, speed and tempo, pattern delay and
// loop, jumps and breaks) and returns the milliseconds until an order position is entered again.
double SongMilliseconds(const Module& m) {
  double ms = 0;
  uint32_t speed = m.speed, bpm = m.bpm, order = 0, row = 0;
  // Records visited order positions; the first position entered a second time ends the
  // measurement.
  std::vector<bool> entered(m.songLength, false);
  entered[0] = true;
  // Pattern-loop state is kept per channel, and only the first 32 channels are read.
  int loopRow[32] = {}, loopCount[32] = {};
  // Caps the walk at a million rows so a song that never repeats a position still ends.
  for (int guard = 0; guard < 1000000; ++guard) {
    const auto& cells = m.patterns[m.orders[order]];
    int nextRow = -1, nextOrder = -1, delay = 0;
    for (uint32_t ch = 0; ch < m.channels && ch < 32; ++ch) {
      const Cell& c = cells[row * m.channels + ch];
      const int x = c.parameter >> 4, y = c.parameter & 15;
      // Effect 15 sets speed for parameters below 32 and tempo from 32 upward.
      if (c.effect == 15 && c.parameter < 32) speed = c.parameter;
      if (c.effect == 15 && c.parameter >= 32) bpm = c.parameter;
      if (c.effect == 11) nextOrder = c.parameter, nextRow = 0;
      // The two parameter nibbles are read as decimal digits, so 0x16 breaks to row 16; an earlier
      // jump's target order is kept.
      if (c.effect == 13) nextRow = x * 10 + y, nextOrder = nextOrder >= 0 ? nextOrder : int(order) + 1;
      // A delay of y makes the row last 1 + y times as long.
      if (c.effect == 14 && x == 14) delay = y;
      if (c.effect == 14 && x == 6 && y == 0) loopRow[ch] = int(row);
      if (c.effect == 14 && x == 6 && y != 0) {
        // The first E6y loads y and each later pass counts down, jumping back while nonzero; y = 2
        // replays the loop twice, then moves on.
        loopCount[ch] = loopCount[ch] ? loopCount[ch] - 1 : y;
        if (loopCount[ch] && nextRow < 0) nextRow = loopRow[ch];
      }
    }
    // A row lasts speed ticks of 2500 / bpm ms each: speed 4 at 125 bpm gives 80 ms.
    ms += speed * (1 + delay) * 2500.0 / bpm;
    if (nextRow < 0) {
      nextRow = int(row) + 1;
      // Running off the pattern's last row moves to the next order, or to the restart position
      // after the last one.
      if (uint32_t(nextRow) >= m.rows[m.orders[order]]) {
        nextRow = 0;
        nextOrder = order + 1 >= m.songLength ? int(m.restart) : int(order) + 1;
      }
    }
    if (nextOrder >= 0) {
      // The modulo folds out-of-range jump targets back into the order list before the repeat
      // check.
      order = uint32_t(nextOrder) % m.songLength;
      if (entered[order]) return ms;
      entered[order] = true;
    }
    row = uint32_t(nextRow);
  }
  return ms;
}

TEST(EmbeddedModule, PlaysTheWholeShowBeforeItLoops) {
  const Module m = Walk(EmbeddedModule, EmbeddedModuleSize);
  ASSERT_TRUE(m.ok);
  EXPECT_GE(SongMilliseconds(m), 171700.0);
}

TEST(EmbeddedModule, UsesForwardAndPingPongLoopsAndBothSampleDepths) {
  const Module m = Walk(EmbeddedModule, EmbeddedModuleSize);
  ASSERT_TRUE(m.ok);
  std::map<int, int> loops, depths;
  // Loop kind is the low two type bits (1 forward, 2 ping-pong); bit 0x10 tells the depth.
  for (uint8_t t : m.sampleTypes) ++loops[t & 3], ++depths[t & 0x10];
  EXPECT_GT(loops[1], 0) << "forward loop";
  EXPECT_GT(loops[2], 0) << "ping-pong loop";
  EXPECT_GT(depths[0], 0) << "8-bit samples";
  EXPECT_GT(depths[0x10], 0) << "16-bit samples";
}

// The image is 128 by 128 pixels, 3 bytes each, rows in order.
const uint8_t* Gear(int x, int y) { return &GearImage[(y * 128 + x) * 3]; }

TEST(GearImage, IsPureBlackOutsideTheEmblemAndNeverBlackOnTheDiscTheGearsWear) {
  int blackOutside = 0, blackOnDisc = 0, outside = 0;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      // Distance from the pixel's centre to the image centre: pixel (0, 0) lies about 89.8 away,
      // outside the radius of 63.
      const double r = std::hypot(x + 0.5 - 64, y + 0.5 - 64);
      const uint8_t* p = Gear(x, y);
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      // Each bool adds 0 or 1.
      if (r > 63) ++outside, blackOutside += black;
      if (r < 0.33 * 128) blackOnDisc += black;
    }
  EXPECT_EQ(blackOutside, outside) << "the tiles key away only pixels that are exactly 0";
  EXPECT_EQ(blackOnDisc, 0);
}

// Each caption is a 768-byte palette of 256 RGB entries, then one palette index per pixel over 64
// rows; caption 31 is 256 pixels wide, the others 512.
const uint8_t* CaptionColour(int caption, int x, int y) {
  const int width = caption == 31 ? 256 : 512;
  const uint8_t* image = CaptionImages[caption];
  return &image[image[768 + y * width + x] * 3];
}

TEST(CaptionImages, HoldLightTextOnAnExactlyBlackFrame) {
  for (int k = 0; k < CaptionCount; ++k) {
    const int width = k == 31 ? 256 : 512;
    int lit = 0, frameNotBlack = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* c = CaptionColour(k, x, y);
        const bool black = c[0] == 0 && c[1] == 0 && c[2] == 0;
        // The frame is the outermost two pixels on every side.
        const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= 62;
        if (frame && !black) ++frameNotBlack;
        // Lit means the channels average above 160, a sum over 480.
        if (c[0] + c[1] + c[2] > 3 * 160) ++lit;
      }
    EXPECT_EQ(frameNotBlack, 0) << "caption " << k << " touches its edge";
    EXPECT_GT(lit, 200) << "caption " << k << " has too little bright text";
  }
}

// Caption 31 is stored first, then 0 to 30, then 32, each taking 768 plus width times 64 bytes, so
// 33536 for a 512-wide caption.
TEST(CaptionImages, LieInProgramOrderWithTheTitleFirst) {
  EXPECT_EQ(CaptionImages[0], CaptionImages[31] + 768 + 256 * 64);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(CaptionImages[k], CaptionImages[k - 1] + 768 + 512 * 64);
  EXPECT_EQ(CaptionImages[32], CaptionImages[30] + 768 + 512 * 64);
}

TEST(RibbonImages, BorderPatternRepeatsSoThatTheStripJoinsSeamlessly) {
  // The film base and sprocket holes of every picture match the first one's, row for row.
  auto red = [](int ribbon, int x, int y) { return RibbonImages[((ribbon * 512 + y) * 64 + x) * 3]; };
  // Counts border pixels with full red, so at least one hole must be fully clear.
  int clear = 0;
  for (int i = 1; i < 8; ++i)
    for (int y = 0; y < 512; ++y)
      for (int x : {0, 1, 2, 3, 4, 5, 6, 58, 59, 60, 61, 62, 63}) {
        ASSERT_EQ(red(i, x, y), red(0, x, y)) << "ribbon " << i << " x " << x << " y " << y;
        clear += red(i, x, y) == 255;
      }
  EXPECT_GT(clear, 0) << "no sprocket hole is fully clear";
}

// The 192 entries form 12 rows of 16 columns, each entry a group from 0 to 18.
TEST(TileOrder, GroupsHaveTheirTileCountsAndMirrorAcrossTheMiddle) {
  const int expected[19] = {4, 4, 4, 4, 4, 4, 16, 16, 20, 20, 8, 8, 16, 16, 16, 16, 6, 6, 4};
  int count[19] = {};
  for (int i = 0; i < 192; ++i) {
    ASSERT_GE(TileOrder[i], 0);
    ASSERT_LT(TileOrder[i], 19);
    ++count[TileOrder[i]];
  }
  for (int g = 0; g < 19; ++g) EXPECT_EQ(count[g], expected[g]) << "group " << g;
  for (int r = 0; r < 12; ++r)  // rows 0 and 11, 1 and 10, ... are the same
    for (int c = 0; c < 16; ++c)
      if (TileOrder[16 * r + c] >= 16 && TileOrder[16 * r + c] <= 17) continue;  // 16 and 17 swap sides
      else EXPECT_EQ(TileOrder[16 * r + c], TileOrder[16 * (11 - r) + c]) << r << "," << c;
}

TEST(CaptionPlacement, RecordsAreTwelveBytesWithTheTitleAtItsPlace) {
  // Fails the build unless each record is exactly 12 bytes.
  static_assert(sizeof(CaptionPlace) == 12);
  EXPECT_FLOAT_EQ(CaptionPlacement[31].x, -0.2f);
  EXPECT_EQ(CaptionPlacement[31].holdEnd, 11000);
  EXPECT_FLOAT_EQ(CaptionPlacement[29].x, 0.65f);
  EXPECT_EQ(CaptionPlacement[32].holdEnd, 10000);
}

}  // namespace
