// Replay engine: modules built in code, played tick by tick, every effect checked against values
// worked out by hand (speed 4, linear table, C-4 = period 4608 unless a case says otherwise).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "player/channel.h"
#include "player/output.h"
#include "player/replay.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

// Builds a 16-bit sample of `length` frames that all hold the level 1000, so a voice playing it
// gives nonzero output until it runs off the end. The default length is 3000 frames.
XmSample Tone(uint32_t length = 3000) {
  XmSample s;
  s.sixteenBit = true;
  s.values.assign(length, 1000);
  return s;
}

// One pattern of `rows` rows; cells[row][channel].
XmModule Module(const std::vector<std::vector<XmCell>>& cells, int channels = 2, int rows = 32) {
  // Speed 4 means four ticks per row, so ticks 0..3 of a test belong to row 0 and ticks 4..7 to
  // row 1. Every hand-worked expectation below depends on this speed and on bpm 125.
  XmModule m;
  m.channelCount = (uint16_t)channels;
  m.defaultSpeed = 4;
  m.defaultBpm = 125;
  // Only pattern 0's row count is set here. Cells that the `cells` argument does not name keep the
  // default cell, so a row given as {C4} fills only channel 0.
  m.patterns[0].rowCount = (uint16_t)rows;
  for (size_t r = 0; r < cells.size(); ++r)
    for (size_t c = 0; c < cells[r].size(); ++c) XmSetCell(&m.patterns[0], channels, (int)r, (int)c, cells[r][c]);
  // A single instrument built from the default Tone, so instrument number 1 in a cell refers to
  // it. Tests that need envelopes or longer samples replace this list after calling Module.
  m.instruments = {XmSimpleInstrument(Tone())};
  return m;
}

// A loaded song set up to play, driven one tick at a time without mixing.
struct Playing {
  // Stays null if loading fails. Callers check it with ASSERT_NE before they use the song.
  Song* song = nullptr;
  explicit Playing(const XmModule& m) {
    // The output rate is fixed at 44100. The frequency steps and samplesPerTick values expected
    // below are worked out at this rate.
    PlayerPrepareRate(44100);
    // The module goes through XmWrite and then XmLoad, so every test here also exercises the
    // writer and the loader.
    song = XmLoad(XmWrite(m));
    if (song != nullptr) SongRenderBegin(song);
  }
  ~Playing() { SongFree(song); }
  // Advances the song by SongTick calls only. Voice positions move only when a test calls
  // MixVoices itself.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) SongTick(song);
  }
};

// A Field reads one observed value after a tick, from either the channel or the song. The voice
// fields dereference c.voice, so they need the channel to have a voice.
typedef std::function<int32_t(const Channel&, const Song&)> Field;
const Field Period = [](const Channel& c, const Song&) { return c.period; };
const Field PeriodDelta = [](const Channel& c, const Song&) { return c.periodDelta; };
const Field Volume = [](const Channel& c, const Song&) { return c.volume; };
const Field VolumeDelta = [](const Channel& c, const Song&) { return c.volumeDelta; };
const Field Panning = [](const Channel& c, const Song&) { return c.panning; };
// The cases expect 0 while the channel keeps its voice and 32 once a retrigger or an in-sample
// offset moves it to its other voice.
const Field VoiceIndex = [](const Channel& c, const Song&) { return c.voice->index; };
const Field VoiceVolume = [](const Channel& c, const Song&) { return c.voice->volume; };
// Only the integer part of the sample position is compared.
const Field VoicePosition = [](const Channel& c, const Song&) { return (int32_t)c.voice->positionInt; };
// 1 while the voice still has a sample attached, 0 once it has none.
const Field Sounding = [](const Channel& c, const Song&) { return (int32_t)(c.voice->sample != nullptr); };
const Field GlobalVolume = [](const Channel&, const Song& s) { return s.globalVolume; };
const Field Row = [](const Channel&, const Song& s) { return s.row; };

// Each case puts two cells on channel 0 (rows 0 and 1) and reads one field after each of the first
// eight ticks.
struct EffectCase {
  const char* name;
  XmCell row0, row1;
  Field field;
  std::vector<int32_t> want;  // after each of ticks 0..7 (rows 0 and 1)
};

// Fields in order: note, instrument, volume column, effect, parameter. Note 49 with instrument 1
// gives period 4608 on the linear table.
const XmCell C4{49, 1, 0, 0, 0};
// All fields are zero, so the cell holds no note, no instrument and no effect.
const XmCell None{};

TEST(Replay, EffectsTickByTick) {
  // Worked example for 1xx: parameter 0x10 lowers the period by 4 × 0x10 = 64 on each non-first
  // tick, giving 4608, 4544, 4480, 4416. Row 1's parameter 0 reuses the memory, so tick 4 holds
  // 4416 and ticks 5..7 go on down. The volume column 0x65 instead slides on tick 0 as well: 64 −
  // 5 = 59.
  const EffectCase cases[] = {
      {"1xx portamento up, then from memory", {49, 1, 0, 1, 0x10}, {0, 0, 0, 1, 0}, Period,
       {4608, 4544, 4480, 4416, 4416, 4352, 4288, 4224}},
      {"2xx portamento down, then from memory", {49, 1, 0, 2, 0x08}, {0, 0, 0, 2, 0}, Period,
       {4608, 4640, 4672, 4704, 4704, 4736, 4768, 4800}},
      {"3xx tone portamento keeps the old note", C4, {53, 1, 0, 3, 0x08}, Period,
       {4608, 4608, 4608, 4608, 4608, 4576, 4544, 4512}},
      {"3xx tone portamento does not retrigger", C4, {53, 1, 0, 3, 0x08}, VoiceIndex, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"0xy arpeggio 47", {49, 1, 0, 0, 0x47}, None, PeriodDelta, {0, 256, 448, 0, 0, 0, 0, 0}},
      {"4xy vibrato, position moving on later ticks", {49, 1, 0, 4, 0x48}, {0, 0, 0, 4, 0}, PeriodDelta,
       {0, 0, -24, -44, -56, -56, -60, -56}},
      {"Axy volume slide down, then from memory", {49, 1, 0, 10, 0x04}, {0, 0, 0, 10, 0}, Volume,
       {64, 60, 56, 52, 52, 48, 44, 40}},
      {"Axy volume slide up from a volume-column volume", {49, 1, 0x30, 10, 0x20}, None, Volume,
       {32, 34, 36, 38, 38, 38, 38, 38}},
      {"Cxx set volume", {49, 1, 0, 12, 0x20}, None, Volume, {32, 32, 32, 32, 32, 32, 32, 32}},
      {"Cxx above 64 is 64", {49, 1, 0, 12, 0x50}, {0, 0, 0, 12, 0x10}, Volume, {64, 64, 64, 64, 16, 16, 16, 16}},
      {"volume column 6x slides on every tick", {49, 1, 0x65, 0, 0}, None, Volume, {59, 54, 49, 44, 44, 44, 44, 44}},
      {"volume column 7x slides up on every tick", {49, 1, 0x10, 0, 0}, {0, 0, 0x72, 0, 0}, Volume,
       {0, 0, 0, 0, 2, 4, 6, 8}},
      {"volume column 8x slides once", {49, 1, 0x85, 0, 0}, None, Volume, {59, 59, 59, 59, 59, 59, 59, 59}},
      {"volume column Cx sets panning", {49, 1, 0xC4, 0, 0}, None, Panning, {64, 64, 64, 64, 64, 64, 64, 64}},
      {"volume column Dx slides panning left on every tick", {49, 1, 0xD3, 0, 0}, None, Panning,
       {125, 122, 119, 116, 116, 116, 116, 116}},
      {"volume column Fx takes the note at once without a trigger", C4, {53, 0, 0xF2, 0, 0}, Period,
       {4608, 4608, 4608, 4608, 4352, 4352, 4352, 4352}},
      {"volume column Fx: no new voice", C4, {53, 0, 0xF2, 0, 0}, VoiceIndex, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"8xx set panning", {49, 1, 0, 8, 0x40}, None, Panning, {64, 64, 64, 64, 64, 64, 64, 64}},
      {"Pxy panning slide right, then left", {49, 1, 0, 25, 0x20}, {0, 0, 0, 25, 0x03}, Panning,
       {128, 130, 132, 134, 134, 131, 128, 125}},
      {"E1x fine portamento up", {49, 1, 0, 14, 0x12}, {0, 0, 0, 14, 0x10}, Period,
       {4600, 4600, 4600, 4600, 4592, 4592, 4592, 4592}},
      {"E2x fine portamento down", {49, 1, 0, 14, 0x23}, None, Period, {4620, 4620, 4620, 4620, 4620, 4620, 4620, 4620}},
      {"X1x extra fine portamento up", {49, 1, 0, 33, 0x12}, {0, 0, 0, 33, 0x10}, Period,
       {4606, 4606, 4606, 4606, 4604, 4604, 4604, 4604}},
      {"X2x extra fine portamento down", {49, 1, 0, 33, 0x25}, None, Period, {4613, 4613, 4613, 4613, 4613, 4613, 4613, 4613}},
      {"E8x set panning", {49, 1, 0, 14, 0x84}, None, Panning, {64, 64, 64, 64, 64, 64, 64, 64}},
      {"EAx fine volume up, EBx down from the same memory", {49, 1, 0x30, 14, 0xA4}, {0, 0, 0, 14, 0xB0}, Volume,
       {36, 36, 36, 36, 32, 32, 32, 32}},
      {"ECx note cut", {49, 1, 0, 14, 0xC2}, None, Volume, {64, 64, 0, 0, 0, 0, 0, 0}},
      {"EDx note delay", {49, 1, 0, 14, 0xD2}, None, Sounding, {0, 0, 1, 1, 1, 1, 1, 1}},
      {"E9x retrigger", C4, {0, 0, 0, 14, 0x92}, VoiceIndex, {0, 0, 0, 0, 0, 0, 32, 32}},
      {"Rxy multi retrigger with a volume change", {49, 1, 0, 27, 0x13}, {0, 0, 0, 27, 0}, Volume,
       {64, 64, 64, 63, 63, 63, 63, 62}},
      {"Txy tremor", {49, 1, 0, 29, 0x12}, {0, 0, 0, 29, 0}, VolumeDelta, {0, 0, -64, -64, -64, 0, 0, -64}},
      {"7xy tremolo leaves its last offset in the volume", {49, 1, 0x30, 7, 0x48}, None, Volume,
       {32, 32, 32, 32, 54, 54, 54, 54}},
      {"7xy tremolo offsets", {49, 1, 0x30, 7, 0x48}, None, VolumeDelta, {0, 0, 12, 22, 0, 0, 0, 0}},
      {"Gxx global volume", {49, 1, 0, 16, 0x20}, None, VoiceVolume, {63, 63, 63, 63, 63, 63, 63, 63}},
      {"Hxy global volume slide", {49, 1, 0, 17, 0x02}, {0, 0, 0, 17, 0}, GlobalVolume,
       {64, 62, 60, 58, 58, 56, 54, 52}},
      {"Hxy global volume slide up stops at 64", {49, 1, 0, 16, 0x3E}, {0, 0, 0, 17, 0x20}, GlobalVolume,
       {62, 62, 62, 62, 62, 64, 64, 64}},
      {"Pxy panning slide right stops at 255", {49, 1, 0, 8, 0xFA}, {0, 0, 0, 25, 0x40}, Panning,
       {250, 250, 250, 250, 250, 254, 255, 255}},
      {"Axy volume slide down stops at 0", {49, 1, 0x12, 10, 0x01}, {0, 0, 0, 10, 0}, Volume,
       {2, 1, 0, 0, 0, 0, 0, 0}},
      {"key-off without a volume envelope silences at once", C4, {97, 0, 0, 0, 0}, VoiceVolume,
       {127, 127, 127, 127, 0, 0, 0, 0}},
      {"Kxx key-off", C4, {0, 0, 0, 20, 0}, VoiceVolume, {127, 127, 127, 127, 0, 0, 0, 0}},
      {"9xx sample offset", {49, 1, 0, 9, 0x08}, None, VoicePosition, {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048}},
      {"9xx past the end restarts the playing voice instead", C4, {49, 1, 0, 9, 0x10}, VoiceIndex,
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"9xx within the sample moves to the other voice", C4, {49, 1, 0, 9, 0x08}, VoiceIndex,
       {0, 0, 0, 0, 32, 32, 32, 32}},
      {"F03 speed 3", {49, 1, 0, 15, 0x03}, None, Row, {0, 0, 0, 1, 1, 1, 2, 2}},
  };
  // Each case builds a fresh song and reads the global ChannelTable entry for channel 0 after each
  // tick.
  for (const EffectCase& c : cases) {
    Playing p(Module({{c.row0}, {c.row1}}));
    // ASSERT returns from the whole test, so the first module that fails to load stops all
    // remaining cases.
    ASSERT_NE(p.song, nullptr) << c.name;
    std::vector<int32_t> got;
    for (int t = 0; t < 8; ++t) {
      p.Tick();
      got.push_back(c.field(ChannelTable[0], *p.song));
    }
    // The case name is streamed with the failure so that a mismatch shows which effect failed.
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Replay, TempoAndSpeedSettings) {
  {
    // F20: a parameter of 0x20 or above is taken as a tempo, here bpm 32.
    Playing p(Module({{{49, 1, 0, 15, 0x20}}}));
    p.Tick();
    EXPECT_EQ(p.song->bpm, 32);
    // 3445 matches 44100 × 5 / (2 × 32) = 3445.3, truncated.
    EXPECT_EQ(p.song->samplesPerTick, 3445);
  }
  {
    // F00 makes every tick the start of a row: tick stays 0, and after three ticks the song has
    // moved through rows 0, 1 and 2.
    Playing p(Module({{{49, 1, 0, 15, 0x00}}}));
    for (int t = 1; t <= 3; ++t) {
      p.Tick();
      EXPECT_EQ(p.song->tick, 0);
    }
    EXPECT_EQ(p.song->row, 2);  // every tick a row start
  }
  {
    // 0x1F is the highest parameter taken as a speed, so the speed becomes 31.
    Playing p(Module({{{49, 1, 0, 15, 0x1F}}}));
    p.Tick();
    EXPECT_EQ(p.song->speed, 31);
  }
}

TEST(Replay, PatternDelayStretchesTheRowAndKeepsEffectsRunning) {
  // EE3 on channel 0 stretches row 0 to 4 × (1 + 3) = 16 ticks. Channel 1 slides up by 4 per tick
  // with 101, which gives 15 slide steps, one on each tick after the row's first.
  Playing p(Module({{{49, 1, 0, 14, 0xE3}, {49, 1, 0, 1, 0x01}}, {None}}));
  std::vector<int32_t> ticks;
  for (int t = 0; t < 16; ++t) {
    p.Tick();
    ticks.push_back(p.song->row);
  }
  EXPECT_EQ(ticks, std::vector<int32_t>(16, 0));
  EXPECT_EQ(ChannelTable[1].period, 4608 - 15 * 4);  // the slide ran on all 15 later ticks
  // The seventeenth tick leaves the delayed row and starts row 1.
  p.Tick();
  EXPECT_EQ(p.song->row, 1);
}

// Order and row reached after the first row, for jumps and breaks on channels 0 and 1.
TEST(Replay, JumpsAndBreaksChooseTheNextOrderAndRow) {
  // Bxx is effect 11 and Dxx is effect 13. The D parameter is read as two decimal digits, so 0x16
  // means row 16, and 0x70 means row 70, which is above 63.
  const struct {
    const char* name;
    int startOrder;
    XmCell ch0, ch1;
    int wantOrder, wantRow;
  } table[] = {
      {"jump then break: order of the jump, row of the break", 0, {0, 0, 0, 11, 5}, {0, 0, 0, 13, 0x16}, 5, 16},
      {"break alone: next order", 0, None, {0, 0, 0, 13, 0x16}, 1, 16},
      {"break at the last order: order 0", 5, None, {0, 0, 0, 13, 0x16}, 0, 16},
      {"break above row 63: row 0", 0, None, {0, 0, 0, 13, 0x70}, 1, 0},
      {"break past the pattern's rows: its first row", 0, None, {0, 0, 0, 13, 0x40}, 1, 0},
      {"jump past the order table: order 0", 2, {0, 0, 0, 11, 9}, None, 0, 0},
  };
  for (const auto& row : table) {
    // Six order entries all play pattern 0, so orders 0..5 exist and order 5 is the last one.
    XmModule m = Module({}, 2, 32);
    m.orders = {0, 0, 0, 0, 0, 0};
    XmSetCell(&m.patterns[0], 2, 0, 0, row.ch0);
    XmSetCell(&m.patterns[0], 2, 0, 1, row.ch1);
    Playing p(m);
    // Setting nextOrder before the first tick makes playback begin at startOrder, and the expected
    // order is judged against that starting point.
    p.song->nextOrder = row.startOrder;
    // Four ticks play row 0, where the jump or break sits. The fifth tick then lands on the chosen
    // order and row.
    p.Tick(4);
    p.Tick();
    EXPECT_EQ(p.song->orderPosition, row.wantOrder) << row.name;
    EXPECT_EQ(p.song->row, row.wantRow) << row.name;
  }
}

TEST(Replay, RunningOffTheLastOrderGoesToTheRestartPosition) {
  // One channel and two rows, so each Tick(4) is one row and each order shows up twice in the
  // list.
  XmModule m = Module({}, 1, 2);
  m.orders = {0, 0, 0};
  // After order 2, the last entry, playback returns to order 1 rather than to order 0.
  m.restartPosition = 1;
  Playing p(m);
  std::vector<int32_t> orders;
  for (int r = 0; r < 8; ++r) {
    p.Tick(4);
    orders.push_back(p.song->orderPosition);
  }
  EXPECT_EQ(orders, (std::vector<int32_t>{0, 0, 1, 1, 2, 2, 1, 1}));
}

TEST(Replay, PatternLoopRepeatsRows) {
  // E60 on row 0 marks the loop start, and E62 on row 2 jumps back twice. Rows 0..2 therefore play
  // three times before row 3 is reached.
  Playing p(Module({{{0, 0, 0, 14, 0x60}}, {None}, {{0, 0, 0, 14, 0x62}}, {None}}, 1, 8));
  std::vector<int32_t> rows;
  for (int r = 0; r < 9; ++r) {
    p.Tick(4);
    rows.push_back(p.song->row);
  }
  EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
  p.Tick(4);
  EXPECT_EQ(p.song->row, 3);
}

XmInstrument Enveloped(uint16_t fadeout) {
  XmInstrument ins = XmSimpleInstrument(Tone());
  // The level falls from 64 to 32 over ticks 0..4 and from 32 to 0 over ticks 4..8, a step of 8
  // per tick.
  ins.volumeEnvelope.points = {{0, 64}, {4, 32}, {8, 0}};
  ins.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  // Sustain is at point 1, so the envelope holds at 32 from tick 4 until key-off.
  ins.volumeEnvelope.sustain = 1;
  ins.fadeout = fadeout;
  return ins;
}

TEST(Replay, KeyOffReleasesTheSustainAndStartsTheFadeout) {
  // The key-off on row 2 arrives at tick 8.
  XmModule m = Module({{C4}, {None}, {{97, 0, 0, 0, 0}}});
  m.instruments = {Enveloped(1000)};
  Playing p(m);
  std::vector<int32_t> env, fade;
  for (int t = 0; t < 12; ++t) {
    p.Tick();
    env.push_back(ChannelTable[0].envelopeVolume);
    fade.push_back(ChannelTable[0].fadeoutVolume);
  }
  // The level holds 32 through tick 8 and falls by 8 per tick again from tick 9, once the sustain
  // is released.
  EXPECT_EQ(env, (std::vector<int32_t>{64, 56, 48, 40, 32, 32, 32, 32, 32, 24, 16, 8}));
  // Fadeout 1000 takes 2000 per tick here, starting at the key-off tick: 65536 − 2000 = 63536.
  EXPECT_EQ(fade, (std::vector<int32_t>{65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 63536, 61536,
                                        59536, 57536}));
}

TEST(Replay, EnvelopePositionEffect) {
  const struct {
    uint8_t parameter;
    int32_t wantVolume, wantIndex, wantDone;
  } table[] = {{2, 48, 1, 0}, {6, 16, 2, 0}, {4, 32, 1, 0}, {9, 0, 0, 1}};
  for (const auto& row : table) {
    XmModule m = Module({{{49, 1, 0, 21, row.parameter}}});
    m.instruments = {Enveloped(0)};
    // The type is set to On alone, which drops the sustain flag so the L position is not held at
    // point 1.
    m.instruments[0].volumeEnvelope.type = EnvelopeFlagOn;
    Playing p(m);
    p.Tick();
    EXPECT_EQ(ChannelTable[0].envelopeVolume, row.wantVolume) << (int)row.parameter;
    EXPECT_EQ(ChannelTable[0].volumeEnvelopeDone, row.wantDone) << (int)row.parameter;
    if (!row.wantDone) {
      EXPECT_EQ(ChannelTable[0].volumeEnvelopeIndex, row.wantIndex) << (int)row.parameter;
    }
  }
}

// L on an envelope whose first point lies after the position: the level holds at the first
// point's until its tick comes, then the envelope runs on as usual. Nothing leaves 0..64.
TEST(Replay, EnvelopePositionBeforeTheFirstPoint) {
  const struct {
    const char* name;
    std::vector<EnvelopePoint> points;
    uint8_t parameter;
    std::vector<int32_t> want;  // envelopeVolume after ticks 0..7
  } table[] = {
      {"steep first segment far away", {{1000, 0}, {1001, 64}}, 0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"held, then the first segment starts at tick 10", {{10, 48}, {14, 16}}, 0x05,
       {48, 48, 48, 48, 48, 48, 48, 40}},
  };
  for (const auto& row : table) {
    XmModule m = Module({{{49, 1, 0, 21, row.parameter}}});
    m.instruments = {XmSimpleInstrument(Tone())};
    m.instruments[0].volumeEnvelope.points = row.points;
    m.instruments[0].volumeEnvelope.type = EnvelopeFlagOn;
    Playing p(m);
    std::vector<int32_t> got;
    for (int t = 0; t < 8; ++t) {
      p.Tick();
      got.push_back(ChannelTable[0].envelopeVolume);
      // The voice volume is checked on every tick, so no level outside 0..64 can push it above
      // 127.
      EXPECT_LE(ChannelTable[0].voice->volume, 127) << row.name << " tick " << t;
    }
    EXPECT_EQ(got, row.want) << row.name;
  }
}

// A drum as MIDI conversions write it: an envelope of the single point (0, 64), fadeout 0 and a
// key-off two rows after the hit. The envelope stays on, so the drum rings on to its sample's end
// instead of falling silent at the key-off; a one-point panning envelope holds its side.
TEST(Replay, OnePointEnvelopesHoldTheirLevelAfterKeyOff) {
  XmModule m = Module({{C4}, {None}, {{97, 0, 0, 0, 0}}, {None}, {None}});
  // 40000 frames keep the sample sounding through all 20 ticks that are mixed.
  m.instruments = {XmSimpleInstrument(Tone(40000))};
  m.instruments[0].volumeEnvelope.points = {{0, 64}};
  m.instruments[0].volumeEnvelope.type = EnvelopeFlagOn;
  m.instruments[0].panningEnvelope.points = {{0, 0}};
  m.instruments[0].panningEnvelope.type = EnvelopeFlagOn;
  Playing p(m);
  ASSERT_NE(p.song, nullptr);
  // Interleaved stereo for 882 frames, which is one tick at bpm 125 and 44100 Hz: 44100 × 5 / 250
  // = 882.
  std::vector<float> out(2 * 882);
  for (int t = 0; t < 20; ++t) {
    p.Tick();
    EXPECT_EQ(ChannelTable[0].voice->volume, 127) << "tick " << t;
    EXPECT_EQ(ChannelTable[0].voice->panning, 0) << "tick " << t;
    // Cleared before each mix, so the final checks see only the last tick's frames whether
    // MixVoices adds into the buffer or writes it.
    std::fill(out.begin(), out.end(), 0.0f);
    MixVoices(out.data(), 882);
  }
  EXPECT_EQ(ChannelTable[0].keyReleased, 1);
  EXPECT_NE(ChannelTable[0].voice->sample, nullptr);
  // out[2 * 881] is the left value of the last frame. The panning of 0 keeps the right value
  // exactly zero.
  EXPECT_NE(out[2 * 881], 0.0f);  // still sounding, on the left
  EXPECT_EQ(out[2 * 881 + 1], 0.0f);
}

// Slides with no limit of their own, from a period as far out as they can push it: the period
// stays within +-2^30 and the voice plays at the frequency floor (100 Hz) or the top frequency.
TEST(Replay, UnlimitedSlidesKeepThePeriodInRange) {
  // 100 Hz as a 32.32 step per output frame at 44100.
  const uint64_t floorStep = (100ull << 32) / 44100;
  // The 32.32 step for 2147483647 Hz: the integer part goes in the high half, and the remainder's
  // fraction goes in the low half.
  const uint64_t topStep = (2147483647ull / 44100 << 32) | ((2147483647ull % 44100 << 32) / 44100);
  const struct {
    const char* name;
    uint16_t flags;
    int32_t start;
    XmCell cell;
    int32_t wantPeriod;
    uint64_t wantStep;
  } table[] = {
      {"2FF down", SongFlagLinear, INT32_MAX - 2000, {0, 0, 0, 2, 0xFF}, 1 << 30, floorStep},
      {"2FF down, Amiga table", 0, INT32_MAX - 2000, {0, 0, 0, 2, 0xFF}, 1 << 30, floorStep},
      {"E2F fine down", SongFlagLinear, INT32_MAX - 20, {0, 0, 0, 14, 0x2F}, 1 << 30, floorStep},
      {"X2F extra fine down", SongFlagLinear, INT32_MAX - 5, {0, 0, 0, 33, 0x2F}, 1 << 30, floorStep},
      {"E1F fine up", SongFlagLinear, INT32_MIN + 20, {0, 0, 0, 14, 0x1F}, -(1 << 30), topStep},
      {"X1F extra fine up", SongFlagLinear, INT32_MIN + 5, {0, 0, 0, 33, 0x1F}, -(1 << 30), topStep},
  };
  for (const auto& row : table) {
    XmModule m = Module({{C4}, {row.cell}});
    m.flags = row.flags;
    Playing p(m);
    // Row 0 plays C-4. The period is then forced near its limit before row 1's slide runs.
    p.Tick(4);
    ChannelTable[0].period = row.start;
    p.Tick(4);
    const Voice& v = *ChannelTable[0].voice;
    EXPECT_EQ(ChannelTable[0].period, row.wantPeriod) << row.name;
    // The voice step is recombined into one 32.32 value and compared as a whole.
    EXPECT_EQ(((uint64_t)v.stepInt << 32) | v.stepFrac, row.wantStep) << row.name;
  }
}

// A sample offset past the end of the sample restarts the playing sample from its start, on a
// row without a note too; one inside the sample waits for the next note.
TEST(Replay, SampleOffsetPastTheEndWithoutANoteRestartsTheSample) {
  // Voice positions after each of ticks 0..7, a tick's frames mixed after each.
  auto positions = [](const XmCell& row1) {
    XmModule m = Module({{C4}, {row1}});
    // 20000 frames place an offset of 0x08 × 256 = 2048 inside the sample and 0x50 × 256 = 20480
    // past its end.
    m.instruments = {XmSimpleInstrument(Tone(20000))};
    Playing p(m);
    std::vector<int32_t> got;
    std::vector<float> out(2 * 882);
    for (int t = 0; t < 8; ++t) {
      p.Tick();
      got.push_back((int32_t)ChannelTable[0].voice->positionInt);
      // Row 1 has no note, so the channel must keep voice 0 in every variant.
      EXPECT_EQ(ChannelTable[0].voice->index, 0) << "no new note: no other voice";
      MixVoices(out.data(), 882);
    }
    return got;
  };
  const std::vector<int32_t> plain = positions(None);
  // Ensures that mixing really advances the position; otherwise equal lists would prove nothing.
  ASSERT_GT(plain[4], plain[1]);
  EXPECT_EQ(positions({0, 0, 0, 9, 0x08}), plain);  // 2048 lies inside the 20000 frames
  std::vector<int32_t> restarted = plain;
  // The restarted list repeats the positions of ticks 0..3 on ticks 4..7, which means the sample
  // plays again from its start on row 1.
  std::copy(plain.begin(), plain.begin() + 4, restarted.begin() + 4);
  EXPECT_EQ(positions({0, 0, 0, 9, 0x50}), restarted);  // 20480 lies past them
}

TEST(Replay, AmigaTableArpeggioAndPeriods) {
  XmModule m = Module({{{49, 1, 0, 0, 0x0C}}});
  // Flags 0 selects the Amiga table, where C-4 gives period 1712.
  m.flags = 0;
  Playing p(m);
  p.Tick();
  EXPECT_EQ(ChannelTable[0].period, 1712);
  // Ticks 1 and 2 run next. On tick 2 the arpeggio uses its second value, 12 semitones, an octave
  // above the note.
  p.Tick(2);
  EXPECT_EQ(ChannelTable[0].periodDelta, AmigaPeriod(60, 0) - 1712);  // an octave up on tick 2
}

TEST(Replay, OutOfRangeInstrumentsAndPatternsStaySafe) {
  // Instrument 9 of a one-instrument song plays the empty sample; a pattern of 0 rows (which the
  // loader never makes, so it is set here) is passed over without reading any cell.
  XmModule m = Module({{{49, 9, 0, 0, 0}}}, 1, 1);
  XmPattern empty;
  empty.rowCount = 0;
  empty.packing = XmPacking::Empty;
  m.patterns.push_back(empty);
  // Order 1 plays the zero-row pattern. The expected list still passes through it, one row-length
  // step per order.
  m.orders = {0, 1, 0};
  Playing p(m);
  ASSERT_NE(p.song, nullptr);
  // Set on the loaded song itself, so the zero reaches the player whatever the loader made of the
  // written pattern.
  p.song->patterns[1].rowCount = 0;
  std::vector<int32_t> orders;
  for (int r = 0; r < 4; ++r) {
    p.Tick(4);
    orders.push_back(p.song->orderPosition);
  }
  EXPECT_EQ(orders, (std::vector<int32_t>{0, 1, 2, 0}));
  EXPECT_EQ(ChannelTable[0].voice->sample, &EmptySample);
  float out[64] = {};
  // Mixing 32 frames of the empty sample leaves the voice with no sample at all.
  MixVoices(out, 32);
  EXPECT_EQ(ChannelTable[0].voice->sample, nullptr);
}

}  // namespace
