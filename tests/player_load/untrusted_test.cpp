// Malformed and truncated modules: what is refused, what is clamped, and that nothing leaks either way.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "player/song.h"
#include "tests/player_load/counting_calloc.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// One channel-4 module with a pattern, an instrument with envelopes and a looping sample.
XmModule BaseModule() {
  // Orders 0 and 1 name both stored patterns, so the untouched module has a song length of 2 and
  // two patterns, which the truncation test checks once the whole header is present.
  XmModule m;
  m.orders = {0, 1};
  m.patterns.resize(2);
  XmSetCell(&m.patterns[0], 4, 0, 0, {25, 1, 0, 0, 0});
  XmSetCell(&m.patterns[1], 4, 63, 3, {97, 0, 0, 0x0F, 3});
  XmSample s;
  // These are 64 values from -50 to 49. Many checks below expect a sample length of 64, which
  // shows the sample data was still found at the right offset after the change made to the data
  // before it.
  for (int k = 0; k < 64; k++) s.values.push_back((k * 5) % 100 - 50);
  s.loopType = 1;
  // The loop covers values 16 to 47, inside the 64. The truncation test later cuts the sample to
  // 40 values, so this loop no longer fits.
  s.loopStart = 16;
  s.loopLength = 32;
  XmInstrument in = XmSimpleInstrument(s);
  // There are three points, with sustain on point 1 and loop end on point 2, so a sustain or loop
  // index of 3 is one past the last point.
  in.volumeEnvelope.points = {{0, 64}, {8, 40}, {16, 0}};
  in.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
  in.volumeEnvelope.sustain = 1;
  in.volumeEnvelope.loopEnd = 2;
  in.panningEnvelope.points = {{0, 0}, {4, 64}};
  in.panningEnvelope.type = EnvelopeFlagOn;
  m.instruments = {in};
  return m;
}

// Returns what XmLoad gives for the base module after the change, or null when the load is
// refused. Every caller frees a returned song with SongFree.
Song* LoadModified(const std::function<void(XmModule&)>& change) {
  XmModule m = BaseModule();
  change(m);
  // Each call overwrites the bytes written by the previous call.
  static std::vector<uint8_t> file;  // the stream reads it while SongLoad runs
  file = XmWrite(m);
  return XmLoad(file);
}

}  // namespace

// A refused load must return null, leave no allocation live and no stream open, so anything
// allocated before the refusal is released.
TEST(UntrustedModule, Refused) {
  struct Case {
    const char* what;
    std::function<void(XmModule&)> change;
  };
  const Case cases[] = {
      {"signature differs in its last character", [](XmModule& m) { m.signature = "Extended Module:_"; }},
      {"signature differs in its first character", [](XmModule& m) { m.signature = "extended Module: "; }},
      {"no channels", [](XmModule& m) { m.channelCount = 0; }},
  };
  // The live count is checked after each refused case, not only at the end, so a leak is tied to
  // the case that made it.
  CountingCallocScope heap;
  for (const Case& c : cases) {
    EXPECT_EQ(LoadModified(c.change), nullptr) << c.what;
    EXPECT_EQ(CountingCalloc.live, 0) << c.what;
    EXPECT_EQ(XmOpenStreams, 0) << c.what;
  }
  // The same module without the change loads.
  Song* song = LoadModified([](XmModule&) {});
  // Proves that each refusal above comes from its change, not from the base module itself.
  ASSERT_NE(song, nullptr);
  SongFree(song);
}

// These are the largest values kept unchanged. Later cases show 33 channels, 257 orders, 1025 rows
// and 13 envelope points each cut back to these limits.
TEST(UntrustedModule, AcceptedAtTheLimits) {
  CountingCallocScope heap;
  Song* song = LoadModified([](XmModule& m) {
    m.channelCount = 32;
    m.orders.assign(256, 1);
    m.patterns[1].rowCount = 1024;
    m.patterns[1].cells.clear();
    XmSetCell(&m.patterns[1], 32, 1023, 31, {96, 128, 0, 0, 0});
    m.instruments[0].volumeEnvelope.points.resize(12, {20, 1});
    // Sixteen copies of the 64-value sample, so the last reads as 64 long only if the 15 before it
    // were each read to their exact size.
    m.instruments[0].samples.resize(16, m.instruments[0].samples[0]);
  });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->channelCount, 32);
  EXPECT_EQ(song->songLength, 256);
  EXPECT_EQ(song->patterns[1].rowCount, 1024);
  // Cells are stored row after row, so row 1023, channel 31 is index 1023 * 32 + 31 = 32767, the
  // last cell.
  EXPECT_EQ(song->patterns[1].cells[1023 * 32 + 31].note, 96);
  EXPECT_EQ(song->instruments[0].volumePointCount, 12);
  EXPECT_EQ(song->instruments[0].sampleCount, 16);
  EXPECT_EQ(song->instruments[0].samples[15]->length, 64u);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

// Each case sets one field to a value that cannot play as written, then checks the value the
// loader stored instead.
TEST(UntrustedModule, HeaderValuesMadePlayable) {
  CountingCallocScope heap;
  struct Case {
    const char* what;
    std::function<void(XmModule&)> change;
    std::function<void(const Song*)> check;
  };
  const Case cases[] = {
      {"restart at the song length plays from 0", [](XmModule& m) { m.restartPosition = 2; },
       [](const Song* s) { EXPECT_EQ(s->restartPosition, 0); }},
      {"restart past the song length plays from 0", [](XmModule& m) { m.restartPosition = 40000; },
       [](const Song* s) { EXPECT_EQ(s->restartPosition, 0); }},
      {"restart inside the song is kept", [](XmModule& m) { m.restartPosition = 1; },
       [](const Song* s) { EXPECT_EQ(s->restartPosition, 1); }},
      {"tempo 0 plays at 125", [](XmModule& m) { m.defaultBpm = 0; },
       [](const Song* s) { EXPECT_EQ(s->defaultBpm, 125); }},
      {"tempo above 255 plays at 255", [](XmModule& m) { m.defaultBpm = 40000; },
       [](const Song* s) { EXPECT_EQ(s->defaultBpm, 255); }},
      {"song length 0 plays its first order",
       [](XmModule& m) {
         // A declared length of 0 still plays one order, here pattern 7, which the file does not
         // store.
         m.declaredSongLength = 0;
         m.orders = {7};
       },
       [](const Song* s) {
         EXPECT_EQ(s->songLength, 1);
         // Order 7 makes eight patterns referenced, 0 to 7. Pattern 7 is absent from the file and
         // gets 64 rows.
         EXPECT_EQ(s->referencedPatterns, 8);
         EXPECT_EQ(s->patternCount, 8);
         EXPECT_EQ(s->patterns[7].rowCount, 64);
       }},
      {"a pattern of 0 rows plays as 64 empty rows",
       [](XmModule& m) {
         m.patterns[1].rowCount = 0;
         // Empty packing writes no pattern data. The sample count below shows the instrument after
         // it is still read from the right place.
         m.patterns[1].packing = XmPacking::Empty;
       },
       [](const Song* s) {
         EXPECT_EQ(s->patterns[1].rowCount, 64);
         for (int i = 0; i < 64 * 4; i++) EXPECT_EQ(s->patterns[1].cells[i].note, 0);
         EXPECT_EQ(s->instruments[0].sampleCount, 1);
       }},
      {"envelope values above 64 and ticks that go back",
       [](XmModule& m) {
         // Values 300 and 65535 are above 64, and the third point's tick 5 falls back from 10.
         m.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 300}, {5, 20}, {12, 65535}};
       },
       [](const Song* s) {
         const Instrument& in = s->instruments[0];
         // Values are clamped to 64, and a tick that goes back is raised to the tick before it, so
         // {5, 20} becomes {10, 20}.
         const EnvelopePoint expected[] = {{0, 64}, {10, 64}, {10, 20}, {12, 64}};
         for (int i = 0; i < 4; i++) {
           EXPECT_EQ(in.volumePoints[i].x, expected[i].x) << i;
           EXPECT_EQ(in.volumePoints[i].y, expected[i].y) << i;
         }
       }},
      {"sustain and loop points beyond the envelope are switched off",
       [](XmModule& m) {
         // The volume envelope has points 0 to 2, so sustain 3 and loop end 3 are out of range and
         // both flags go, leaving only On.
         m.instruments[0].volumeEnvelope.sustain = 3;
         m.instruments[0].volumeEnvelope.loopEnd = 3;
         m.instruments[0].panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
         m.instruments[0].panningEnvelope.sustain = 1;
         // The panning envelope has two points. Sustain 1 is in range and stays, but loop start
         // 200 switches the loop off even though loop end 1 is in range.
         m.instruments[0].panningEnvelope.loopStart = 200;
         m.instruments[0].panningEnvelope.loopEnd = 1;
       },
       [](const Song* s) {
         EXPECT_EQ(s->instruments[0].volumeType, EnvelopeFlagOn);
         EXPECT_EQ(s->instruments[0].panningType, EnvelopeFlagOn | EnvelopeFlagSustain);
       }},
      {"sample volume above 64", [](XmModule& m) { m.instruments[0].samples[0].volume = 200; },
       [](const Song* s) { EXPECT_EQ(s->instruments[0].samples[0]->volume, 64); }},
      {"33 channels play the first 32",
       [](XmModule& m) {
         m.channelCount = 33;
         for (XmPattern& p : m.patterns) p.cells.clear();
         XmSetCell(&m.patterns[0], 33, 0, 31, {13, 1, 0, 0, 0});
         // Channel 32 is the 33rd channel. Its note 14 is dropped rather than moved into the next
         // row.
         XmSetCell(&m.patterns[0], 33, 0, 32, {14, 1, 0, 0, 0});
         XmSetCell(&m.patterns[0], 33, 1, 0, {15, 1, 0, 0, 0});
       },
       [](const Song* s) {
         EXPECT_EQ(s->channelCount, 32);
         // With 32 channels, index 31 is row 0, channel 31, and index 32 begins row 1.
         EXPECT_EQ(s->patterns[0].cells[31].note, 13);
         EXPECT_EQ(s->patterns[0].cells[32].note, 15);  // row 1, channel 0
         // A length of 64 shows the bytes of channel 32 were read past, so the instrument data was
         // still found.
         EXPECT_EQ(s->instruments[0].samples[0]->length, 64u);
       }},
      {"65535 channels play the first 32",
       [](XmModule& m) {
         m.channelCount = 65535;
         m.patterns = {XmPattern{}};
         m.patterns[0].rowCount = 1;
         m.patterns[0].packing = XmPacking::Empty;
       },
       [](const Song* s) {
         EXPECT_EQ(s->channelCount, 32);
         EXPECT_EQ(s->instruments[0].samples[0]->length, 64u);
       }},
      {"song length 257 plays the 256 orders of the table",
       [](XmModule& m) {
         m.orders.assign(256, 1);
         m.declaredSongLength = 257;
       },
       [](const Song* s) { EXPECT_EQ(s->songLength, 256); }},
      {"song length 65535 plays the 256 orders of the table", [](XmModule& m) { m.declaredSongLength = 65535; },
       [](const Song* s) { EXPECT_EQ(s->songLength, 256); }},
      {"13 and 255 envelope points end at the 12th",
       [](XmModule& m) {
         m.instruments[0].volumeEnvelope.declaredPointCount = 13;
         m.instruments[0].panningEnvelope.declaredPointCount = 255;
       },
       [](const Song* s) {
         EXPECT_EQ(s->instruments[0].volumePointCount, 12);
         EXPECT_EQ(s->instruments[0].panningPointCount, 12);
         EXPECT_EQ(s->instruments[0].volumePoints[11].x, 16);  // the zeros after the points hold the last tick
       }},
      {"a pattern of 1025 rows keeps the first 1024",
       [](XmModule& m) {
         m.patterns[1].rowCount = 1025;
         // Row 1023 is the last row kept. Row 1024 is the 1025th, and its note 6 is dropped.
         XmSetCell(&m.patterns[1], 4, 1023, 2, {5, 0, 0, 0, 0});
         XmSetCell(&m.patterns[1], 4, 1024, 2, {6, 0, 0, 0, 0});
       },
       [](const Song* s) {
         EXPECT_EQ(s->patterns[1].rowCount, 1024);
         EXPECT_EQ(s->patterns[1].cells[1023 * 4 + 2].note, 5);
         // The dropped row's bytes are skipped, so the sample after the pattern still reads as 64.
         EXPECT_EQ(s->instruments[0].samples[0]->length, 64u);
       }},
      {"a pattern of 65535 rows without data: 1024 empty rows",
       [](XmModule& m) {
         m.patterns[1].rowCount = 65535;
         m.patterns[1].packing = XmPacking::Empty;
       },
       [](const Song* s) {
         // With no data stored, 65535 rows are cut to the same 1024 limit as a pattern that holds
         // its rows.
         EXPECT_EQ(s->patterns[1].rowCount, 1024);
         EXPECT_EQ(s->instruments[0].samples[0]->length, 64u);
       }},
      {"instrument numbers above 128 in cells are none",
       [](XmModule& m) { XmSetCell(&m.patterns[0], 4, 3, 3, {1, 129, 0, 0, 0}); },
       [](const Song* s) { EXPECT_EQ(s->patterns[0].cells[3 * 4 + 3].instrument, 0); }},
  };
  // EXPECT_NE keeps the remaining cases running when one fails to load, and continue skips the
  // check that would read the null song.
  for (const Case& c : cases) {
    Song* song = LoadModified(c.change);
    EXPECT_NE(song, nullptr) << c.what;
    if (!song) continue;
    SCOPED_TRACE(c.what);
    c.check(song);
    SongFree(song);
    EXPECT_EQ(CountingCalloc.live, 0);
  }
}

TEST(UntrustedModule, CountsBeyondWhatCanPlay) {
  CountingCallocScope heap;
  // 300 stored patterns: the ones from 256 on can never be named by an order; they are read past
  // but not kept, and the instruments after them are still found.
  Song* song = LoadModified([](XmModule& m) {
    m.patterns.resize(300);
    // Patterns 2 to 299 each get one note at row 1, channel 1, from 1 + p % 96, so every note lies
    // between 1 and 96.
    for (int p = 2; p < 300; p++) XmSetCell(&m.patterns[p], 4, 1, 1, {uint8_t(1 + p % 96), 0, 0, 0, 0});
    m.patterns[299].rowCount = 2000;  // too many rows and a note no module holds, but never kept
    XmSetCell(&m.patterns[299], 4, 1999, 0, {150, 0, 0, 0, 0});
  });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->patternCount, 256);
  // Pattern 255 holds note 1 + 255 % 96 = 64 at row 1, channel 1, which is index 4 + 1.
  EXPECT_EQ(song->patterns[255].cells[4 + 1].note, 1 + 255 % 96);
  // The instrument after all 300 patterns, including pattern 299's 2000 rows, is still read in
  // full.
  EXPECT_EQ(song->instruments[0].sampleCount, 1);
  EXPECT_EQ(song->instruments[0].samples[0]->length, 64u);
  SongFree(song);

  // An instrument count above 128: instruments past 128 can never play and are not read.
  song = LoadModified([](XmModule& m) {
    m.instruments.resize(130, m.instruments[0]);
  });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->instrumentCount, 128);
  // The 128th instrument, the last one kept, is read with its full sample.
  EXPECT_EQ(song->instruments[127].samples[0]->length, 64u);
  SongFree(song);

  // 65535 instruments declared in a small file: the rest read as zero, empty instruments.
  song = LoadModified([](XmModule& m) { m.declaredInstrumentCount = 65535; });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->instrumentCount, 128);
  EXPECT_EQ(song->instruments[1].sampleCount, 0);
  // An instrument with no samples still has samples[0] pointing at the global EmptySample.
  EXPECT_EQ(song->instruments[1].samples[0], &EmptySample);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(UntrustedModule, DeclaredSizesBeyondTheFile) {
  CountingCallocScope heap;
  // A sample that declares 2 GB holds only the bytes that follow it.
  Song* song = LoadModified([](XmModule& m) {
    // The sample declares almost 2 GB while only 64 bytes follow. Loop type 0 means the loop
    // length checked below covers the whole sample.
    m.instruments[0].samples[0].declaredLengthBytes = 0x7FFFFFFF;
    m.instruments[0].samples[0].loopType = 0;
  });
  ASSERT_NE(song, nullptr);
  const Sample* s = song->instruments[0].samples[0];
  EXPECT_EQ(s->length, 64u);
  EXPECT_EQ(s->loopLength, 64u);
  // The largest allocation stays under 1 MB, so memory follows the bytes present, not the declared
  // size.
  EXPECT_LT(CountingCalloc.maxBytes, 1 << 20);
  SongFree(song);

  // Two samples share what is left: the first takes its declared size, the second the rest.
  song = LoadModified([](XmModule& m) {
    XmSample second = m.instruments[0].samples[0];
    // The first sample keeps its declared 64 bytes. The second, declared as 0xFFFFFFFF, gets the
    // 128 bytes that remain.
    second.declaredLengthBytes = 0xFFFFFFFF;
    second.sixteenBit = true;
    m.instruments[0].samples.push_back(second);
  });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->instruments[0].samples[0]->length, 64u);
  EXPECT_EQ(song->instruments[0].samples[1]->length, 64u);  // 128 bytes of 16-bit data
  SongFree(song);

  // Header and instrument sizes that point far past the end read as zero.
  song = LoadModified([](XmModule& m) { m.instruments[0].declaredHeaderSize = 0xFFFFFFF0; });
  ASSERT_NE(song, nullptr);
  // The sample header reads as zeros, giving length 0 and no data.
  EXPECT_EQ(song->instruments[0].samples[0]->length, 0u);
  EXPECT_EQ(song->instruments[0].samples[0]->data, nullptr);
  SongFree(song);
  // The module header size points past the end, so the patterns and instruments after it read as
  // zeros.
  song = LoadModified([](XmModule& m) { m.declaredHeaderSize = 0xFFFFFFFF; });
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->patterns[0].rowCount, 64);  // read as 0 rows, played as 64 empty rows
  EXPECT_EQ(song->instruments[0].sampleCount, 0);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(UntrustedModule, TruncatedFilesLoadWithZeros) {
  CountingCallocScope heap;
  XmModule m = BaseModule();
  std::vector<uint8_t> whole = XmWrite(m);
  // A cut at or after headerEnd keeps the whole header, so its fields can be compared with the
  // full file.
  const size_t headerEnd = 60 + 276;
  size_t loaded = 0;
  // Tries every length from an empty file to the whole one. Each must be refused or loaded, and
  // must never leak.
  for (size_t cut = 0; cut <= whole.size(); cut++) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    Song* song = XmLoad(part);
    // Fewer bytes than the 17 characters of the signature are refused.
    if (cut < 17) {
      EXPECT_EQ(song, nullptr) << cut;
      continue;
    }
    if (cut <= 68) {
      // The channel count (bytes 68 and 69) is missing: 0 channels are refused.
      EXPECT_EQ(song, nullptr) << cut;
      continue;
    }
    // From 69 bytes on, every cut must load, with what is missing read as zeros.
    ASSERT_NE(song, nullptr) << "cut at " << cut;
    loaded++;
    if (cut >= headerEnd) {
      EXPECT_EQ(song->channelCount, 4);
      EXPECT_EQ(song->songLength, 2);
      EXPECT_EQ(song->patternCount, 2);
    }
    SongFree(song);
    // ASSERT ends the test at the first cut that leaks.
    ASSERT_EQ(CountingCalloc.live, 0) << cut;
  }
  // At least one cut must have loaded, so the loop cannot pass with refusals alone.
  EXPECT_GT(loaded, 0u);

  // Cut inside the sample data: the sample keeps the bytes present and the rest of the record.
  std::vector<uint8_t> part(whole.begin(), whole.end() - 24);
  // The last 24 bytes are sample data, so 64 - 24 = 40 values remain.
  Song* song = XmLoad(part);
  ASSERT_NE(song, nullptr);
  const Sample* s = song->instruments[0].samples[0];
  EXPECT_EQ(s->length, 40u);
  // Loop start 16 fits. Loop length 32 would end at 48, past the 40 values, so it becomes 40 - 16
  // = 24.
  EXPECT_EQ(s->loopStart, 16u);
  EXPECT_EQ(s->loopLength, 24u);  // cut to the sample
  Song* full = XmLoad(whole);
  ASSERT_NE(full, nullptr);
  // The 40 values kept match those of the untruncated load.
  for (int k = 0; k < 40; k++) EXPECT_EQ(s->data[k], full->instruments[0].samples[0]->data[k]) << k;
  EXPECT_EQ(s->data[40], s->data[16]);  // the guard of the cut loop
  SongFree(full);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(UntrustedModule, PatternDataCutShortReadsAsEmptyCells) {
  CountingCallocScope heap;
  XmModule m;
  // Two channels by 4 rows, unpacked, make 8 cells of 5 bytes each.
  m.channelCount = 2;
  m.patterns[0].rowCount = 4;
  m.patterns[0].packing = XmPacking::Unpacked;
  XmSetCell(&m.patterns[0], 2, 0, 0, {10, 1, 2, 3, 4});
  XmSetCell(&m.patterns[0], 2, 0, 1, {11, 5, 6, 7, 8});
  std::vector<uint8_t> whole = XmWrite(m);
  // Keep the first cell and two bytes of the second.
  std::vector<uint8_t> part(whole.begin(), whole.begin() + 60 + 276 + 9 + 5 + 2);
  Song* song = XmLoad(part);
  ASSERT_NE(song, nullptr);
  const PatternCell* c = song->patterns[0].cells;
  EXPECT_EQ(c[0].note, 10);
  EXPECT_EQ(c[0].parameter, 4);
  // Cell 1 keeps its note 11 and instrument 5. Its volume byte is missing and reads as 0, and
  // cells 2 to 7 are empty.
  EXPECT_EQ(c[1].note, 11);
  EXPECT_EQ(c[1].instrument, 5);
  EXPECT_EQ(c[1].volume, 0);
  for (int i = 2; i < 8; i++) EXPECT_EQ(c[i].note, 0);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}
