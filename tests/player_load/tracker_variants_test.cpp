// Files as FastTracker 2's early versions, ModPlug and odd writers lay them out: each loads to what it holds.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "player/song.h"
#include "tests/player_load/counting_calloc.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// An 8-bit sample of the given values, which load scaled by 256.
XmSample Bytes8(std::vector<int32_t> values) {
  XmSample s;
  s.values = std::move(values);
  return s;
}

// Two patterns (3 and 256 rows) and two instruments, an 8-bit and a 16-bit sample: enough to see
// whether patterns, headers and sample data were each found where the layout puts them.
XmModule TwoOfEach(uint16_t version) {
  XmModule m;
  m.version = version;
  m.channelCount = 2;
  m.orders = {0, 1};
  m.patterns.resize(2);
  m.patterns[0].rowCount = 3;
  XmSetCell(&m.patterns[0], 2, 0, 0, {49, 1, 0x40, 0x0C, 0x20});
  // Note 97 loads as NoteKeyOff, as ExpectTwoOfEach checks.
  XmSetCell(&m.patterns[0], 2, 2, 1, {97, 2, 0, 0, 0});
  // 256 rows, with the one set cell in the last row, 255, so a misread row count would lose or
  // misplace it.
  m.patterns[1].rowCount = 256;
  XmSetCell(&m.patterns[1], 2, 255, 1, {96, 2, 0, 0x0F, 3});
  XmInstrument first = XmSimpleInstrument(Bytes8({1, 2, 3, -4}));
  first.vibratoRate = 9;
  XmSample wide;
  wide.sixteenBit = true;
  wide.values = {1000, -1000, 30000};
  XmInstrument second = XmSimpleInstrument(wide);
  // Loads as 200, since fadeout is doubled.
  second.fadeout = 100;
  m.instruments = {first, second};
  return m;
}

void ExpectCell(const Song* song, int32_t pattern, int32_t row, int32_t channel, PatternCell expected) {
  // Cells are stored row by row, channelCount per row.
  const PatternCell c = song->patterns[pattern].cells[row * song->channelCount + channel];
  EXPECT_EQ(c.note, expected.note) << "pattern " << pattern << " row " << row << " channel " << channel;
  EXPECT_EQ(c.instrument, expected.instrument) << "pattern " << pattern << " row " << row;
  EXPECT_EQ(c.volume, expected.volume) << "pattern " << pattern << " row " << row;
  EXPECT_EQ(c.effect, expected.effect) << "pattern " << pattern << " row " << row;
  EXPECT_EQ(c.parameter, expected.parameter) << "pattern " << pattern << " row " << row;
}

// The sample's values, widened to 16 bits, and nothing after them but the room's zeros.
void ExpectValues(const Sample* s, const std::vector<int32_t>& values, int32_t scale) {
  ASSERT_EQ(s->length, values.size());
  for (size_t k = 0; k < values.size(); k++) EXPECT_EQ(s->data[k], values[k] * scale) << "value " << k;
  // The slot just after the last value must read 0.
  EXPECT_EQ(s->data[values.size()], 0);
}

void ExpectTwoOfEach(const Song* s) {
  ASSERT_EQ(s->patternCount, 2);
  EXPECT_EQ(s->patterns[0].rowCount, 3);
  EXPECT_EQ(s->patterns[1].rowCount, 256);
  ExpectCell(s, 0, 0, 0, {49, 1, 0x40, 0x0C, 0x20});
  ExpectCell(s, 0, 2, 1, {NoteKeyOff, 2, 0, 0, 0});
  ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
  ASSERT_EQ(s->instrumentCount, 2);
  EXPECT_EQ(s->instruments[0].vibratoRate, 9);
  EXPECT_EQ(s->instruments[1].fadeout, 200);
  ExpectValues(s->instruments[0].samples[0], {1, 2, 3, -4}, 256);
  // Sixteen-bit values load unscaled.
  ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
}

// ADPCM of five values: deltas 0, +1, +2, -1 (the rest of the table unused), indexes 1, 2, 2, 3, 1
// give 1, 3, 5, 4, 5; the last byte's high nibble is padding.
const std::vector<uint8_t> AdpcmFive = {0, 1, 2, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0x21, 0x32, 0xF1};
const std::vector<int32_t> AdpcmFiveValues = {1, 3, 5, 4, 5};

XmSample Adpcm(const std::vector<uint8_t>& bytes, uint32_t length) {
  XmSample s;
  s.rawData = bytes;
  // Reserved 0xAD marks the sample as ADPCM. declaredLengthBytes is the number of values, while
  // the file holds 16 table bytes plus one byte per two values: 19 bytes for five values.
  s.reserved = 0xAD;
  s.declaredLengthBytes = length;
  return s;
}

struct Variant {
  const char* what;
  // Builds the file bytes for one layout; check then tests the loaded song.
  std::function<std::vector<uint8_t>()> file;
  std::function<void(const Song*)> check;
};

}  // namespace

TEST(TrackerVariants, LoadToWhatTheyHold) {
  const Variant variants[] = {
      {"1.03: instrument headers, then patterns, then sample data", [] { return XmWrite(TwoOfEach(0x0103)); },
       ExpectTwoOfEach},
      {"1.02: the same, and a pattern's rows in one byte", [] { return XmWrite(TwoOfEach(0x0102)); },
       ExpectTwoOfEach},
      {"1.03 cut inside the last sample's data: what is there is kept",
       [] {
         std::vector<uint8_t> file = XmWrite(TwoOfEach(0x0103));
         file.resize(file.size() - 4);  // two of the three 16-bit values go
         return file;
       },
       [](const Song* s) {
         ExpectValues(s->instruments[0].samples[0], {1, 2, 3, -4}, 256);
         // Only 1000 survives, and the length shrinks to the one value that was read.
         ExpectValues(s->instruments[1].samples[0], {1000}, 1);
       }},
      {"ADPCM, then a plain sample after its 19 bytes",
       [] {
         XmModule m;
         XmInstrument in = XmSimpleInstrument(Adpcm(AdpcmFive, 5));
         // A plain sample after the ADPCM one is found only if exactly the 19 packed bytes are
         // consumed.
         in.samples.push_back(Bytes8({7, -7}));
         m.instruments = {in};
         return XmWrite(m);
       },
       [](const Song* s) {
         ExpectValues(s->instruments[0].samples[0], AdpcmFiveValues, 256);
         ExpectValues(s->instruments[0].samples[1], {7, -7}, 256);
       }},
      {"ADPCM in 1.03: the packing remembered past the patterns",
       [] {
         XmModule m = TwoOfEach(0x0103);
         // In 1.03 all headers come before the patterns and the sample data, so the ADPCM mark
         // must be kept from the header until the data is read after the patterns.
         m.instruments[0].samples[0] = Adpcm(AdpcmFive, 5);
         return XmWrite(m);
       },
       [](const Song* s) {
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[0].samples[0], AdpcmFiveValues, 256);
         ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
       }},
      {"ADPCM values wrap in 8 bits",
       [] {
         std::vector<uint8_t> bytes(16, 0);
         // Table entry 1 is 100, and each 0x11 byte holds index 1 in both nibbles.
         bytes[1] = 100;
         bytes.insert(bytes.end(), {0x11, 0x11});  // +100 four times: 100, -56, 44, -112
         XmModule m;
         m.instruments = {XmSimpleInstrument(Adpcm(bytes, 4))};
         return XmWrite(m);
       },
       [](const Song* s) { ExpectValues(s->instruments[0].samples[0], {100, -56, 44, -112}, 256); }},
      {"ADPCM cut by the end of the file: the values whose indexes are there",
       [] {
         XmModule m;
         m.instruments = {XmSimpleInstrument(Adpcm(AdpcmFive, 5))};
         std::vector<uint8_t> file = XmWrite(m);
         // The lost byte 0xF1 held the fifth value's index in its low nibble, so four values
         // remain.
         file.pop_back();
         return file;
       },
       [](const Song* s) { ExpectValues(s->instruments[0].samples[0], {1, 3, 5, 4}, 256); }},
      {"ADPCM mark on a 16-bit sample: plain 16-bit data",
       [] {
         XmSample s;
         s.sixteenBit = true;
         s.values = {500, -500};
         s.reserved = 0xAD;
         XmModule m;
         m.instruments = {XmSimpleInstrument(s)};
         return XmWrite(m);
       },
       [](const Song* s) { ExpectValues(s->instruments[0].samples[0], {500, -500}, 1); }},
      {"18 sample headers: 16 kept, the data of the other two skipped",
       [] {
         XmInstrument in;
         // Eighteen samples, with sample j holding j, j + 1 and j + 2.
         for (int j = 0; j < 18; j++) in.samples.push_back(Bytes8({j, j + 1, j + 2}));
         in.samples[16].reserved = 0xAD;  // an ADPCM sample among the skipped: 16 + 2 bytes
         in.samples[16].rawData.assign(18, 0);
         in.samples[16].declaredLengthBytes = 3;
         // Note 95 maps to 15, the last sample slot kept.
         in.sampleMap[95] = 15;
         XmModule m;
         m.instruments = {in, XmSimpleInstrument(Bytes8({40, 41}))};
         return XmWrite(m);
       },
       [](const Song* s) {
         const Instrument& in = s->instruments[0];
         // Only the first 16 samples are kept; samples 16 and 17 have their headers read and their
         // data skipped, 18 and 3 bytes.
         EXPECT_EQ(in.sampleCount, 16);
         EXPECT_EQ(in.sampleMap[95], 15);
         ExpectValues(in.samples[15], {15, 16, 17}, 256);
         // The next instrument's values show that both skips were exact.
         ExpectValues(s->instruments[1].samples[0], {40, 41}, 256);
       }},
      {"18 sample headers in 1.03: the patterns and the next instrument's data found",
       [] {
         XmModule m = TwoOfEach(0x0103);
         // Seventeen more samples after the first, 18 in all, with sample j holding j and -j.
         for (int j = 1; j < 18; j++) m.instruments[0].samples.push_back(Bytes8({j, -j}));
         return XmWrite(m);
       },
       [](const Song* s) {
         // Finding pattern 1's last cell shows the two extra sample headers were passed before the
         // patterns.
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[0].samples[15], {15, -15}, 256);
         ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
       }},
      {"130 instruments in 1.03: the patterns found after every header, the first 128 kept",
       [] {
         XmModule m = TwoOfEach(0x0103);
         // Instruments 2 to 129 are copies of instrument 1.
         m.instruments.resize(130, m.instruments[1]);
         return XmWrite(m);
       },
       [](const Song* s) {
         // Capped at 128; instrument 127 is one of the copies, with the 16-bit sample.
         EXPECT_EQ(s->instrumentCount, 128);
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[0].samples[0], {1, 2, 3, -4}, 256);
         ExpectValues(s->instruments[127].samples[0], {1000, -1000, 30000}, 1);
       }},
      {"pattern headers of 12 bytes: the rest skipped",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // A larger declared pattern header; the bytes past the fields the loader reads are
         // skipped.
         for (XmPattern& p : m.patterns) p.declaredHeaderSize = 12;
         return XmWrite(m);
       },
       ExpectTwoOfEach},
      {"1.02 pattern headers of 11 bytes",
       [] {
         XmModule m = TwoOfEach(0x0102);
         for (XmPattern& p : m.patterns) p.declaredHeaderSize = 11;
         return XmWrite(m);
       },
       ExpectTwoOfEach},
      {"a pattern header of 7 bytes: no packed size, the stated rows empty",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // Seven bytes leave no room for the packed size, so the pattern has no data and its 3
         // rows load empty.
         m.patterns[0].declaredHeaderSize = 7;
         m.patterns[0].packing = XmPacking::Empty;
         return XmWrite(m);
       },
       [](const Song* s) {
         EXPECT_EQ(s->patterns[0].rowCount, 3);
         ExpectCell(s, 0, 0, 0, {0, 0, 0, 0, 0});
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
       }},
      {"an instrument header cut after the sample header size: map and envelopes zero",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // 33 bytes end the header just after the sample header size, so the map, the envelopes
         // and the vibrato read as 0, even though vibratoRate 9 and a volume envelope are set
         // here.
         m.instruments[0].declaredHeaderSize = 33;
         m.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 0}};
         m.instruments[0].volumeEnvelope.type = EnvelopeFlagOn;
         return XmWrite(m);
       },
       [](const Song* s) {
         const Instrument& in = s->instruments[0];
         for (int n = 0; n < 96; n++) EXPECT_EQ(in.sampleMap[n], 0) << n;
         EXPECT_EQ(in.volumeType, 0);
         EXPECT_EQ(in.vibratoRate, 0);
         ExpectValues(in.samples[0], {1, 2, 3, -4}, 256);
         ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
       }},
      // Trackers write odd sample header sizes; the peers read 40-byte headers whatever it says.
      {"a sample header size of 0 or 64 in the instrument: the headers are 40 bytes",
       [] {
         XmModule m = TwoOfEach(0x0104);
         m.instruments[0].declaredSampleHeaderSize = 0;
         m.instruments[1].declaredSampleHeaderSize = 64;
         return XmWrite(m);
       },
       ExpectTwoOfEach},
      {"a packed size longer than the cells: the next pattern found after it",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // Going by the expected cells, 0x81 49 fills cell 0 with note 49 and the five 0x80 bytes
         // leave cells 1 to 5 empty. That covers the 6 cells of 3 rows by 2 channels, so the last
         // 6 bytes are extra and are skipped by the packed size.
         m.patterns[0].rawData = {0x81, 49, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 50, 0x81, 51, 0x81, 52};
         return XmWrite(m);
       },
       [](const Song* s) {
         ExpectCell(s, 0, 0, 0, {49, 0, 0, 0, 0});
         ExpectCell(s, 0, 2, 1, {0, 0, 0, 0, 0});
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[0].samples[0], {1, 2, 3, -4}, 256);
       }},
      {"a packed size shorter than the cells: the rest empty, the next pattern found after it",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // After 0x81 49 fills cell 0, 0x82 announces an instrument that the data no longer holds,
         // so cell 1 and the rest load empty.
         m.patterns[0].rawData = {0x81, 49, 0x82};  // the second cell's instrument is cut off
         return XmWrite(m);
       },
       [](const Song* s) {
         ExpectCell(s, 0, 0, 0, {49, 0, 0, 0, 0});
         ExpectCell(s, 0, 0, 1, {0, 0, 0, 0, 0});
         ExpectCell(s, 1, 255, 1, {96, 2, 0, 0x0F, 3});
         ExpectValues(s->instruments[1].samples[0], {1000, -1000, 30000}, 1);
       }},
      {"notes above the key-off: no note, the rest of the cell kept",
       [] {
         XmModule m = TwoOfEach(0x0104);
         m.patterns[0].packing = XmPacking::Unpacked;  // the five-byte form holds notes up to 127
         // Notes 98, 127, 128 and 255 each load as no note, while the instrument, volume, effect
         // and parameter stay.
         XmSetCell(&m.patterns[0], 2, 1, 0, {98, 1, 0x20, 0, 0});
         XmSetCell(&m.patterns[0], 2, 1, 1, {127, 2, 0, 0x0A, 0x0F});
         XmSetCell(&m.patterns[1], 2, 7, 0, {128, 1, 0, 0, 0});
         XmSetCell(&m.patterns[1], 2, 7, 1, {255, 0, 0x10, 0x0F, 0x06});
         return XmWrite(m);
       },
       [](const Song* s) {
         ExpectCell(s, 0, 1, 0, {0, 1, 0x20, 0, 0});
         ExpectCell(s, 0, 1, 1, {0, 2, 0, 0x0A, 0x0F});
         ExpectCell(s, 1, 7, 0, {0, 1, 0, 0, 0});
         ExpectCell(s, 1, 7, 1, {0, 0, 0x10, 0x0F, 0x06});
         // Cells that were not overwritten keep their values.
         ExpectCell(s, 0, 0, 0, {49, 1, 0x40, 0x0C, 0x20});
       }},
      {"FastTracker 2's own name: its file, the linear table kept, stray header bits dropped",
       [] {
         XmModule m = TwoOfEach(0x0104);
         // The name, padded with spaces to 20 characters, counts as FT2's.
         m.trackerName = "FastTracker v2.00   ";
         // Of 0xFF01 only bit 0 survives, loading as SongFlagLinear.
         m.flags = 0xFF01;
         return XmWrite(m);
       },
       [](const Song* s) { EXPECT_EQ(s->flags, SongFlagLinear); }},
      {"another tracker's name, or FT2's unpadded: another tracker's file",
       [] {
         XmModule m = TwoOfEach(0x0104);
         m.trackerName = "FastTracker v2.00";
         // Flags 0x0100 carry no bit that survives, so the result is SongFlagOtherTracker alone.
         m.flags = 0x0100;
         return XmWrite(m);
       },
       [](const Song* s) { EXPECT_EQ(s->flags, SongFlagOtherTracker); }},
  };
  CountingCallocScope heap;
  for (const Variant& v : variants) {
    // Names the variant in every failure message inside this iteration.
    SCOPED_TRACE(v.what);
    std::vector<uint8_t> file = v.file();
    Song* song = XmLoad(file);
    EXPECT_NE(song, nullptr);
    // EXPECT rather than ASSERT, so one failing variant does not stop the rest.
    if (!song) continue;
    v.check(song);
    SongFree(song);
    // Checked after each variant, so a leak or an open stream is tied to the variant that caused
    // it.
    EXPECT_EQ(CountingCalloc.live, 0);
    EXPECT_EQ(XmOpenStreams, 0);
  }
}

namespace {
std::vector<int32_t> LoaderByteCounts;
// Records each byteCount and fills the destination with 10, 11, 12 and so on.
void CountingLoader(uint8_t* destination, int32_t byteCount, int32_t, int32_t, int32_t) {
  LoaderByteCounts.push_back(byteCount);
  for (int32_t k = 0; k < byteCount; k++) destination[k] = static_cast<uint8_t>(10 + k);
}
}  // namespace

// A sample loader writes an ADPCM sample's values itself: the stream skips the packed bytes, not the values' count.
TEST(TrackerVariants, SampleLoaderOverAdpcmSkipsThePackedData) {
  CountingCallocScope heap;
  XmInstrument in = XmSimpleInstrument(Adpcm(AdpcmFive, 5));
  in.samples.push_back(Bytes8({7, -7}));
  XmModule m;
  m.instruments = {in, XmSimpleInstrument(Bytes8({1}))};
  m.instruments[1].vibratoDepth = 12;
  std::vector<uint8_t> file = XmWrite(m);
  LoaderByteCounts.clear();
  XmInstallStream();
  // The vector's address is the name handed to the installed stream.
  Song* song = SongLoad(&file, CountingLoader);
  ASSERT_NE(song, nullptr);
  // The 5 for the ADPCM sample is its value count, not its 19 packed bytes; 2 and 1 are the plain
  // samples' lengths.
  EXPECT_EQ(LoaderByteCounts, (std::vector<int32_t>{5, 2, 1}));
  // The loader's bytes are widened by 256 with no ADPCM or delta decoding.
  ExpectValues(song->instruments[0].samples[0], {10, 11, 12, 13, 14}, 256);
  // The next instrument's header was found, so the stream skipped the 19 packed bytes.
  EXPECT_EQ(song->instruments[1].vibratoDepth, 12);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}
