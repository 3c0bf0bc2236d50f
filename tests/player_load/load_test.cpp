// Loading well-formed modules: every record field as the file states it, and load/free balance.
#include <gtest/gtest.h>

#include <vector>

#include "player/module_stream.h"
#include "player/song.h"
#include "tests/player_load/counting_calloc.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// A module with two channels, patterns in both cell forms and one instrument of two samples.
XmModule RichModule() {
  XmModule m;
  m.channelCount = 2;
  m.defaultSpeed = 4;
  m.defaultBpm = 140;
  m.flags = 0;
  m.restartPosition = 1;
  // The orders name pattern 1 twice and pattern 0 once, so songLength is 3 and the highest index
  // plus one, 2, is what the test expects as referencedPatterns.
  m.orders = {1, 0, 1};
  m.patterns.resize(2);
  m.patterns[0].rowCount = 3;
  // Arguments are the pattern, its channel count, row, channel, and the cell as note, instrument,
  // volume, effect and parameter, the same order ExpectCell checks.
  XmSetCell(&m.patterns[0], 2, 0, 0, {49, 1, 0x40, 0x0C, 0x20});
  XmSetCell(&m.patterns[0], 2, 1, 1, {97, 0, 0, 0, 0});
  XmSetCell(&m.patterns[0], 2, 2, 0, {0, 200, 0, 0x0F, 0x03});
  // Note 96, instrument 128, volume 0xFF, effect 35 and parameter 0xFF all come back unchanged,
  // while instrument 200 on the row above is dropped to 0.
  XmSetCell(&m.patterns[0], 2, 2, 1, {96, 128, 0xFF, 35, 0xFF});
  m.patterns[1].rowCount = 2;
  // Pattern 1 is written in the five-byte unpacked form, so the test checks that both cell forms
  // decode to the same PatternCell fields.
  m.patterns[1].packing = XmPacking::Unpacked;
  XmSetCell(&m.patterns[1], 2, 0, 1, {1, 2, 0x10, 0x01, 0x02});
  // Instrument 201 beside a key-off is dropped to 0 as well, as checked for row 1, channel 0 of
  // pattern 1.
  XmSetCell(&m.patterns[1], 2, 1, 0, {97, 201, 0, 0, 0});

  XmInstrument in;
  in.name = "lead";
  // Notes 0 to 47 use sample 0 and notes 48 to 95 use sample 1; the test checks both edges of each
  // half.
  for (int n = 0; n < 96; n++) in.sampleMap[n] = n < 48 ? 0 : 1;
  in.volumeEnvelope.points = {{0, 64}, {10, 32}, {30, 0}};
  in.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
  // Sustain and loop values are point indexes: sustain on point 1, loop from point 0 to point 2 of
  // the three.
  in.volumeEnvelope.sustain = 1;
  in.volumeEnvelope.loopStart = 0;
  in.volumeEnvelope.loopEnd = 2;
  in.panningEnvelope.points = {{0, 32}, {20, 64}};
  in.panningEnvelope.type = EnvelopeFlagOn;
  in.vibratoType = 2;
  in.vibratoSweep = 10;
  in.vibratoDepth = 7;
  in.vibratoRate = 33;
  // The loaded fadeout is twice the stored value: 610 comes back as 1220.
  in.fadeout = 610;
  XmSample a;
  // Eight-bit values; after loading each is scaled by 256, so 127 becomes 32512.
  a.values = {0, 10, -20, 127, -128};
  a.volume = 48;
  a.finetune = -16;
  a.panning = 200;
  a.relativeNote = -12;
  XmSample b;
  b.sixteenBit = true;
  b.values = {1000, -1000, 32767, -32768, 0, 5, 6, 7};
  b.loopType = 1;
  b.loopStart = 2;
  // Loop type 1 loads as LoopModeForward; start 2 and length 4 count values, so the loop ends at
  // value 6.
  b.loopLength = 4;
  in.samples = {a, b};
  m.instruments = {in};
  return m;
}

PatternCell Cell(const Song* song, int32_t pattern, int32_t row, int32_t channel) {
  // Cells are stored row by row with channelCount cells per row: row 2, channel 1 of a two-channel
  // pattern is cells[5].
  return song->patterns[pattern].cells[row * song->channelCount + channel];
}

void ExpectCell(const PatternCell& c, uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect,
                uint8_t parameter) {
  EXPECT_EQ(c.note, note);
  EXPECT_EQ(c.instrument, instrument);
  EXPECT_EQ(c.volume, volume);
  EXPECT_EQ(c.effect, effect);
  EXPECT_EQ(c.parameter, parameter);
}

}  // namespace

TEST(SongLoad, HeaderOrdersAndPatterns) {
  CountingCallocScope heap;
  std::vector<uint8_t> file = XmWrite(RichModule());
  Song* song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  // Checked right after the load, before SongFree: XmOpenStreams is already back to 0 when XmLoad
  // returns.
  EXPECT_EQ(XmOpenStreams, 0);
  EXPECT_EQ(song->songLength, 3);
  EXPECT_EQ(song->restartPosition, 1);
  EXPECT_EQ(song->channelCount, 2);
  EXPECT_EQ(song->referencedPatterns, 2);
  EXPECT_EQ(song->patternCount, 2);
  EXPECT_EQ(song->instrumentCount, 1);
  EXPECT_EQ(song->flags, SongFlagOtherTracker);  // Amiga table, a tracker name not FT2's
  EXPECT_EQ(song->defaultSpeed, 4);
  EXPECT_EQ(song->defaultBpm, 140);
  EXPECT_EQ(song->orderTable[0], 1);
  EXPECT_EQ(song->orderTable[1], 0);
  EXPECT_EQ(song->orderTable[2], 1);
  EXPECT_EQ(song->orderTable[3], 0);
  EXPECT_EQ(song->initialGlobalVolume, 64);
  EXPECT_NE(song->tickRoutine, nullptr);
  // No sample loader was passed to XmLoad, so the song keeps none.
  EXPECT_EQ(song->sampleLoader, nullptr);
  // The playback state waits for SongPlay.
  EXPECT_EQ(song->samplesPerTick, 0);
  EXPECT_EQ(song->speed, 0);
  EXPECT_EQ(song->globalVolume, 0);

  ASSERT_EQ(song->patterns[0].rowCount, 3);
  ExpectCell(Cell(song, 0, 0, 0), 49, 1, 0x40, 0x0C, 0x20);
  ExpectCell(Cell(song, 0, 0, 1), 0, 0, 0, 0, 0);
  ExpectCell(Cell(song, 0, 1, 1), NoteKeyOff, 0, 0, 0, 0);
  ExpectCell(Cell(song, 0, 2, 0), 0, 0, 0, 0x0F, 0x03);  // instrument 200 is none
  ExpectCell(Cell(song, 0, 2, 1), 96, 128, 0xFF, 35, 0xFF);
  ASSERT_EQ(song->patterns[1].rowCount, 2);
  ExpectCell(Cell(song, 1, 0, 0), 0, 0, 0, 0, 0);
  ExpectCell(Cell(song, 1, 0, 1), 1, 2, 0x10, 0x01, 0x02);
  ExpectCell(Cell(song, 1, 1, 0), NoteKeyOff, 0, 0, 0, 0);
  // SongFree returns true for a loaded song; for null it returns false, as
  // FailuresLeaveNothingBehind checks.
  EXPECT_TRUE(SongFree(song));
  // Every block the load took through the counting allocator has been released.
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(SongLoad, InstrumentAndSamples) {
  CountingCallocScope heap;
  std::vector<uint8_t> file = XmWrite(RichModule());
  Song* song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  const Instrument& in = song->instruments[0];
  // sampleCount is the number of samples the module holds, two, though the instrument has sixteen
  // slots.
  EXPECT_EQ(in.sampleCount, 2);
  EXPECT_EQ(in.sampleMap[0], 0);
  EXPECT_EQ(in.sampleMap[47], 0);
  EXPECT_EQ(in.sampleMap[48], 1);
  EXPECT_EQ(in.sampleMap[95], 1);
  EXPECT_EQ(in.volumePointCount, 3);
  EXPECT_EQ(in.volumePoints[1].x, 10);
  EXPECT_EQ(in.volumePoints[1].y, 32);
  EXPECT_EQ(in.volumePoints[2].x, 30);
  EXPECT_EQ(in.volumeType, EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop);
  EXPECT_EQ(in.volumeSustain, 1);
  EXPECT_EQ(in.volumeLoopStart, 0);
  EXPECT_EQ(in.volumeLoopEnd, 2);
  EXPECT_EQ(in.panningPointCount, 2);
  EXPECT_EQ(in.panningPoints[1].x, 20);
  EXPECT_EQ(in.panningPoints[1].y, 64);
  EXPECT_EQ(in.panningType, EnvelopeFlagOn);
  EXPECT_EQ(in.vibratoType, 2);
  EXPECT_EQ(in.vibratoSweep, 10);
  EXPECT_EQ(in.vibratoDepth, 7);
  EXPECT_EQ(in.vibratoRate, 33);
  EXPECT_EQ(in.fadeout, 1220);
  // Slots 2 to 15 point at the shared EmptySample rather than being null.
  for (int j = 2; j < 16; j++) EXPECT_EQ(in.samples[j], &EmptySample) << j;

  const Sample* a = in.samples[0];
  EXPECT_EQ(a->length, 5u);
  EXPECT_EQ(a->loopMode, LoopModeNone);
  EXPECT_EQ(a->loopStart, 0u);
  // With no loop, loopStart is 0 and loopLength covers the whole sample, 5 values.
  EXPECT_EQ(a->loopLength, 5u);
  // Loaded samples hold 16-bit data even when the file stored 8-bit values.
  EXPECT_EQ(a->bits, 16);
  EXPECT_EQ(a->volume, 48);
  EXPECT_EQ(a->finetune, -16);
  EXPECT_EQ(a->panning, 200);
  EXPECT_EQ(a->relativeNote, -12);
  // Five scaled values, then eight slots that the test requires to be zero after the last value.
  const int16_t aValues[] = {0, 10 * 256, -20 * 256, 127 * 256, -128 * 256, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 13; k++) EXPECT_EQ(a->data[k], aValues[k]) << "value " << k;

  const Sample* b = in.samples[1];
  EXPECT_EQ(b->length, 8u);
  EXPECT_EQ(b->loopMode, LoopModeForward);
  EXPECT_EQ(b->loopStart, 2u);
  EXPECT_EQ(b->loopLength, 4u);
  const int16_t bValues[] = {1000, -1000, 32767, -32768, 0, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 16; k++) {
    // The forward loop ends at 6: its guard repeats the loop start.
    int16_t expected = k == 6 ? int16_t(32767) : bValues[k];
    EXPECT_EQ(b->data[k], expected) << "value " << k;
  }
  EXPECT_TRUE(SongFree(song));
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(SongLoad, PatternsNamedButNotStoredAndEmptyPatterns) {
  CountingCallocScope heap;
  XmModule m;
  m.channelCount = 3;
  // Pattern 5 is named by the orders, but only patterns 0 and 1 are stored in the file.
  m.orders = {0, 5, 1};
  m.patterns.resize(2);
  m.patterns[0].rowCount = 7;
  m.patterns[0].packing = XmPacking::Empty;  // packed size 0: the stated rows, all empty
  m.patterns[1].rowCount = 2;
  XmSetCell(&m.patterns[1], 3, 1, 2, {13, 0, 0, 0, 0});
  std::vector<uint8_t> file = XmWrite(m);
  Song* song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  // The highest order, 5, plus one gives 6 for both counts; patterns 2 to 5 are created by the
  // loader.
  EXPECT_EQ(song->referencedPatterns, 6);
  EXPECT_EQ(song->patternCount, 6);
  EXPECT_EQ(song->patterns[0].rowCount, 7);
  for (int i = 0; i < 7 * 3; i++) ExpectCell(song->patterns[0].cells[i], 0, 0, 0, 0, 0);
  EXPECT_EQ(song->patterns[1].rowCount, 2);
  EXPECT_EQ(Cell(song, 1, 1, 2).note, 13);
  for (int p = 2; p < 6; p++) {
    // A pattern missing from the file gets 64 empty rows of three channels, 192 cells.
    ASSERT_EQ(song->patterns[p].rowCount, 64) << p;
    ASSERT_NE(song->patterns[p].cells, nullptr);
    for (int i = 0; i < 64 * 3; i++) ExpectCell(song->patterns[p].cells[i], 0, 0, 0, 0, 0);
  }
  SongFree(song);

  // More patterns stored than the orders name: all are kept.
  m.orders = {0};
  file = XmWrite(m);
  song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->referencedPatterns, 1);
  EXPECT_EQ(song->patternCount, 2);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(SongLoad, SampleHeaders) {
  struct Case {
    const char* what;
    bool sixteenBit;
    uint8_t loopType;
    uint32_t lengthBytes;
    uint32_t loopStartBytes;
    uint32_t loopLengthBytes;
    uint32_t length, loopStart, loopLength;
    uint8_t loopMode;
  };
  // Each case gives the header's byte counts, then the expected counts in values and the loop
  // mode. For 16-bit data bytes are halved and rounded down: 1001 gives 500, a loop of 201 and 399
  // gives 100 and 199, and a one-byte loop gives 0 and so no loop. Type 2 loads as ping-pong like
  // type 3. A loop past the end is cut to the sample: 200 plus 500 against 300 leaves 100, and
  // start 10 with length 0xFFFFFFFF leaves 290. A dropped loop has start 0 and a length equal to
  // the sample's.
  const Case cases[] = {
      {"no loop", false, 0, 300, 100, 50, 300, 0, 300, LoopModeNone},
      {"forward", false, 1, 300, 100, 100, 300, 100, 100, LoopModeForward},
      {"type 3 ping-pong", false, 3, 300, 100, 100, 300, 100, 100, LoopModePingPong},
      {"type 2 ping-pong", false, 2, 300, 100, 100, 300, 100, 100, LoopModePingPong},
      {"forward of length 0", false, 1, 300, 100, 0, 300, 0, 300, LoopModeNone},
      {"16-bit odd bytes", true, 0, 1001, 0, 0, 500, 0, 500, LoopModeNone},
      {"16-bit loop halved", true, 1, 1000, 201, 399, 500, 100, 199, LoopModeForward},
      {"16-bit loop of one byte", true, 1, 1000, 200, 1, 500, 0, 500, LoopModeNone},
      // Loops past the sample end are cut to the sample.
      {"loop end past the end", false, 1, 300, 200, 500, 300, 200, 100, LoopModeForward},
      {"loop start at the end", false, 2, 300, 300, 10, 300, 0, 300, LoopModeNone},
      {"loop start past the end", false, 1, 300, 0xFFFFFF00u, 0x200, 300, 0, 300, LoopModeNone},
      {"loop length wraps", false, 1, 300, 10, 0xFFFFFFFFu, 300, 10, 290, LoopModeForward},
      {"empty sample", false, 1, 0, 0, 10, 0, 0, 0, LoopModeNone},
  };
  CountingCallocScope heap;
  for (const Case& c : cases) {
    XmSample s;
    s.sixteenBit = c.sixteenBit;
    s.loopType = c.loopType;
    // Each byte is 1, so the data is not empty; the declared fields below set the header's counts,
    // which can then differ from what a well-formed header would state.
    s.rawData.assign(c.lengthBytes, 1);
    s.declaredLengthBytes = c.lengthBytes;
    s.declaredLoopStartBytes = c.loopStartBytes;
    s.declaredLoopLengthBytes = c.loopLengthBytes;
    XmModule m;
    m.instruments = {XmSimpleInstrument(s)};
    std::vector<uint8_t> file = XmWrite(m);
    Song* song = XmLoad(file);
    ASSERT_NE(song, nullptr) << c.what;
    const Sample* loaded = song->instruments[0].samples[0];
    EXPECT_EQ(loaded->length, c.length) << c.what;
    EXPECT_EQ(loaded->loopStart, c.loopStart) << c.what;
    EXPECT_EQ(loaded->loopLength, c.loopLength) << c.what;
    EXPECT_EQ(loaded->loopMode, c.loopMode) << c.what;
    // Any non-empty sample loads as 16 bits; an empty one keeps the width its header states.
    EXPECT_EQ(loaded->bits, c.length ? 16 : (c.sixteenBit ? 16 : 8)) << c.what;
    EXPECT_EQ(loaded->data == nullptr, c.length == 0) << c.what;
    SongFree(song);
  }
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(SongLoad, SampleDataDecodingAndGuard) {
  CountingCallocScope heap;
  struct Case {
    const char* what;
    uint8_t loopType;
  };
  // Every delta is +3, so data[k] = (3 (k + 1) mod 256) x 256 as 16 bits.
  auto value = [](int k) { return static_cast<int16_t>(static_cast<uint16_t>(((3 * k) & 255) << 8)); };
  const Case cases[] = {{"forward", 1}, {"ping-pong", 3}};
  for (const Case& c : cases) {
    XmSample s;
    s.rawData.assign(300, 3);  // delta +3 each
    s.loopType = c.loopType;
    // These are 8-bit, so bytes and values agree: the loop covers indexes 100 to 199 and ends at
    // 200, inside the 300-value sample.
    s.loopStart = 100;
    s.loopLength = 100;
    XmModule m;
    m.instruments = {XmSimpleInstrument(s)};
    std::vector<uint8_t> file = XmWrite(m);
    Song* song = XmLoad(file);
    ASSERT_NE(song, nullptr);
    const Sample* loaded = song->instruments[0].samples[0];
    for (int k = 0; k < 300; k++) {
      // Index 200 holds the guard, so it is checked on its own below.
      if (k != 200) {
        ASSERT_EQ(loaded->data[k], value(k + 1)) << c.what << " value " << k;
      }
    }
    // Forward: the guard at the loop end repeats the loop start; ping-pong: the last value of the loop.
    EXPECT_EQ(loaded->data[200], c.loopType == 1 ? value(101) : value(200)) << c.what;
    for (int k = 300; k < 308; k++) EXPECT_EQ(loaded->data[k], 0) << c.what;
    SongFree(song);
  }

  // The example deltas +1, +1, -2 and a 16-bit wrap-around.
  XmSample bytes;
  // 254 is -2 as a signed byte, so the running sums are 1, 2, 0, scaled to 256, 512, 0.
  bytes.rawData = {1, 1, 254};
  XmSample words;
  words.sixteenBit = true;
  words.rawData = {0xFF, 0x7F, 0x02, 0x00, 0x00, 0x00};  // 32767, +2 wraps to -32767, +0
  XmModule m;
  XmInstrument in = XmSimpleInstrument(bytes);
  in.samples.push_back(words);
  m.instruments = {in};
  std::vector<uint8_t> file = XmWrite(m);
  Song* song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  const Sample* b = song->instruments[0].samples[0];
  EXPECT_EQ(b->data[0], 256);
  EXPECT_EQ(b->data[1], 512);
  EXPECT_EQ(b->data[2], 0);
  EXPECT_EQ(b->data[3], 0);  // no loop: the room after the end stays zero
  const Sample* w = song->instruments[0].samples[1];
  EXPECT_EQ(w->data[0], 32767);
  EXPECT_EQ(w->data[1], -32767);
  EXPECT_EQ(w->data[2], -32767);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

namespace {
struct LoaderCall {
  int32_t byteCount, bits, instrument, sample;
};
std::vector<LoaderCall> LoaderCalls;
// Records each call and fills the destination with 1, 2, 3 and so on for byteCount bytes.
void RecordingLoader(uint8_t* destination, int32_t byteCount, int32_t bits, int32_t instrument, int32_t sample) {
  LoaderCalls.push_back({byteCount, bits, instrument, sample});
  for (int32_t k = 0; k < byteCount; k++) destination[k] = static_cast<uint8_t>(k + 1);
}
}  // namespace

TEST(SongLoad, SampleLoaderWritesDecodedValues) {
  CountingCallocScope heap;
  XmSample eight;
  eight.rawData.assign(4, 0x55);
  XmSample sixteen;
  sixteen.sixteenBit = true;
  sixteen.rawData.assign(6, 0x55);
  XmModule m;
  XmInstrument first = XmSimpleInstrument(eight);
  first.samples.push_back(sixteen);
  XmInstrument second = XmSimpleInstrument(eight);
  second.fadeout = 9;
  m.instruments = {first, second};
  std::vector<uint8_t> file = XmWrite(m);
  LoaderCalls.clear();
  // With a loader given, the sample bytes are not decoded from the stream; the loader writes each
  // sample's bytes itself.
  Song* song = XmLoad(file, RecordingLoader);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->sampleLoader, RecordingLoader);
  ASSERT_EQ(LoaderCalls.size(), 3u);
  // byteCount is in bytes, so three 16-bit values make 6; instrument and sample are indexes from
  // 0, in file order.
  const LoaderCall expected[] = {{4, 8, 0, 0}, {6, 16, 0, 1}, {4, 8, 1, 0}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(LoaderCalls[i].byteCount, expected[i].byteCount) << i;
    EXPECT_EQ(LoaderCalls[i].bits, expected[i].bits) << i;
    EXPECT_EQ(LoaderCalls[i].instrument, expected[i].instrument) << i;
    EXPECT_EQ(LoaderCalls[i].sample, expected[i].sample) << i;
  }
  // No delta decoding after the callback: bytes 1, 2, 3, 4 widen to 256, 512, 768, 1024.
  const Sample* a = song->instruments[0].samples[0];
  EXPECT_EQ(a->data[0], 256);
  EXPECT_EQ(a->data[3], 1024);
  const Sample* b = song->instruments[0].samples[1];
  // Little-endian: bytes 1 and 2 give 0x0201, and bytes 5 and 6 give 0x0605.
  EXPECT_EQ(b->data[0], 0x0201);
  EXPECT_EQ(b->data[2], 0x0605);
  // The stream skipped the data, so the second instrument was found where it is.
  EXPECT_EQ(song->instruments[1].fadeout, 18);
  SongFree(song);
  EXPECT_EQ(CountingCalloc.live, 0);
}

TEST(SongLoad, InstrumentWithoutSamplesSkipsItsStatedHeader) {
  CountingCallocScope heap;
  // Three declared sizes for an instrument with no samples; the next instrument is found only if
  // the loader skips to the stated end of this header.
  for (int64_t headerSize : {29, 120, 263}) {
    XmInstrument empty;
    empty.declaredHeaderSize = headerSize;
    XmSample s;
    s.values = {5, 6};
    XmInstrument after = XmSimpleInstrument(s);
    after.vibratoRate = 77;
    XmModule m;
    m.instruments = {empty, after};
    std::vector<uint8_t> file = XmWrite(m);
    Song* song = XmLoad(file);
    ASSERT_NE(song, nullptr) << headerSize;
    EXPECT_EQ(song->instruments[0].sampleCount, 0);
    for (int j = 0; j < 16; j++) EXPECT_EQ(song->instruments[0].samples[j], &EmptySample);
    EXPECT_EQ(song->instruments[1].vibratoRate, 77) << headerSize;
    // data[1] is 6 scaled by 256, so the next instrument's sample data was read from its own
    // place.
    EXPECT_EQ(song->instruments[1].samples[0]->data[1], 6 * 256) << headerSize;
    SongFree(song);
  }
  EXPECT_EQ(CountingCalloc.live, 0);
}

// An envelope without points is off; one of a single point stays on and holds that point.
TEST(SongLoad, EnvelopesWithoutPointsAreOffAndOnePointStaysOn) {
  CountingCallocScope heap;
  XmSample s;
  s.values = {1};
  XmInstrument in = XmSimpleInstrument(s);
  in.volumeEnvelope.points = {{0, 64}};
  in.volumeEnvelope.type = EnvelopeFlagOn;
  // With no points, the sustain flag goes too: panningType becomes 0, not only the on flag
  // cleared.
  in.panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  XmModule m;
  m.instruments = {in};
  std::vector<uint8_t> file = XmWrite(m);
  Song* song = XmLoad(file);
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->instruments[0].volumeType, EnvelopeFlagOn);
  EXPECT_EQ(song->instruments[0].volumePointCount, 1);
  EXPECT_EQ(song->instruments[0].panningType, 0);
  SongFree(song);
}

TEST(SongLoad, FailuresLeaveNothingBehind) {
  CountingCallocScope heap;
  EXPECT_FALSE(SongFree(nullptr));
  // No callbacks installed.
  PlayerSetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  std::vector<uint8_t> file = XmWrite(RichModule());
  // SongLoad gets the vector's address as the name and no sample loader, and fails because no
  // stream callbacks are set.
  EXPECT_EQ(SongLoad(&file, nullptr), nullptr);
  // The open callback refuses (the tests' stream refuses a null name).
  XmInstallStream();
  EXPECT_EQ(SongLoad(nullptr, nullptr), nullptr);
  // Neither failed load leaves a block or a stream open.
  EXPECT_EQ(CountingCalloc.live, 0);
  EXPECT_EQ(XmOpenStreams, 0);
}

TEST(SongLoad, AllocationFailureAtAnyPointIsAFailedLoad) {
  CountingCallocScope heap;
  // In both layouts: the older one reads every header before any pattern or sample data.
  for (uint16_t version : {0x0104, 0x0103}) {
    XmModule m = RichModule();
    m.version = version;
    std::vector<uint8_t> file = XmWrite(m);
    Song* song = XmLoad(file);
    ASSERT_NE(song, nullptr);
    SongFree(song);
    // calls was zeroed by the scope or at the end of the previous version, so it now holds the
    // number of allocations one full load makes.
    const int64_t allocations = CountingCalloc.calls;
    ASSERT_GT(allocations, 5);
    for (int64_t n = 0; n < allocations; n++) {
      // Restarting the count makes failAt n the n-th allocation of this load, counted from 0.
      CountingCalloc.calls = 0;
      CountingCalloc.failAt = n;
      EXPECT_EQ(XmLoad(file), nullptr) << "version " << version << ", allocation " << n << " failed";
      // Whichever allocation fails, the partial song is released in full.
      EXPECT_EQ(CountingCalloc.live, 0) << "version " << version << ", allocation " << n << " failed";
      EXPECT_EQ(XmOpenStreams, 0);
    }
    CountingCalloc.calls = 0;
    // Turning failure off lets the next version's full load succeed and be counted.
    CountingCalloc.failAt = -1;
  }
}
