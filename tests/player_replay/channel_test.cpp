// Channel modulation: waveforms, envelopes, automatic vibrato, periods and the voice update.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/channel.h"
#include "player/output.h"

namespace {

// Returns a zeroed channel. The low four bits of waveControl pick the vibrato waveform, and the
// tremolo test puts its waveform four bits higher.
Channel Fresh(int32_t waveControl = 0) {
  Channel c{};
  c.waveControl = (uint8_t)waveControl;
  return c;
}

TEST(ChannelModulation, VibratoWaveforms) {
  // Depth 32 makes the period offset the waveform value with its two low bits cleared.
  const struct {
    int32_t wave, position, want;
  } table[] = {{0, 16, -252}, {0, -16, 252}, {0, 0, 0},   {0, -32, 0},  {0, 4, -96}, {0, 8, -180},
               {1, 0, 0},     {1, 31, -248}, {1, -32, 252}, {1, -1, 4}, {2, 5, -252}, {3, -5, 252}};
  // On the sine, position 16 gives the peak 255 cleared to 252, negative for positive positions.
  // On the ramp, position 31 gives -248 and -32 gives 252.
  for (const auto& row : table) {
    Channel c = Fresh(row.wave);
    c.vibratoPosition = (int8_t)row.position;
    c.vibratoDepth = 32;
    ChannelVibrato(&c);
    EXPECT_EQ(c.periodDelta, row.want) << "wave " << row.wave << " position " << row.position;
    EXPECT_EQ(c.vibratoPosition, row.position) << "the caller moves the position";
    EXPECT_TRUE(c.updateFlags & ChannelUpdateFrequency);
  }
}

TEST(ChannelModulation, TremoloIsLimitedByTheVolumeAndMovesItsPosition) {
  const struct {
    int32_t wave, position, depth, volume, speed;
    int32_t wantDelta, wantPosition;
  } table[] = {
      {0, 16, 15, 32, 1, 32, 17},   // 255 * 15 / 64 = 59, limited to 64 - 32
      {0, -16, 15, 20, 1, -20, -15},  // limited to the volume
      {0, 8, 8, 32, 4, 22, 12},     // 181 * 8 / 64
      {1, 5, 16, 0, 4, 10, 9},      // ramp: 8 * 5 = 40, 40 * 16 / 64
      {1, -3, 16, 64, 4, -5, 1},    // ramp: 255 - 8 * 29 (-3 mod 32) = 23, 23 * 16 / 64
      {2, 30, 4, 10, 4, 15, -30},   // square 255 * 4 / 64 = 15; 34 wraps to -30
  };
  for (const auto& row : table) {
    // Shifting the waveform four bits up selects it for the tremolo.
    Channel c = Fresh(row.wave << 4);
    c.tremoloPosition = (int8_t)row.position;
    c.tremoloDepth = (uint8_t)row.depth;
    c.tremoloSpeed = (uint8_t)row.speed;
    c.volume = row.volume;
    // Unlike the vibrato, the tremolo moves its own position by the speed, wrapping within -32 to
    // 31, so 30 + 4 = 34 becomes -30.
    ChannelTremolo(&c);
    // The delta never takes the volume outside 0 to 64: with volume 32 it stops at +32, and with
    // volume 20 at -20.
    EXPECT_EQ(c.volumeDelta, row.wantDelta) << "wave " << row.wave << " position " << row.position;
    EXPECT_EQ(c.tremoloPosition, row.wantPosition);
    EXPECT_TRUE(c.updateFlags & ChannelUpdateVolume);
  }
}

TEST(ChannelModulation, AutomaticVibratoWaveformsAndSweep) {
  Instrument ins{};
  ins.vibratoDepth = 64;  // makes the period offset equal the waveform value
  const struct {
    int32_t type, position, want;
  } table[] = {{0, 64, 63}, {0, 192, -63}, {0, 32, 45}, {1, 0, 64},  {1, 127, 64}, {1, 128, -64},
               {2, 0, 0},   {2, 64, -32},  {3, 0, 0},   {3, 64, 32}, {9, 64, 0}};
  // Type 0 gives 63 at 64 and -63 at 192. Type 1 gives +64 up to 127 and -64 from 128. Types 2 and
  // 3 give -32 and 32 at 64, and unknown type 9 adds nothing.
  for (const auto& row : table) {
    Channel c = Fresh();
    ins.vibratoType = (uint8_t)row.type;
    ins.vibratoRate = 10;
    c.autoVibratoPosition = row.position;
    // Starting at 1000 shows the offset is added to periodDelta rather than written over it.
    c.periodDelta = 1000;
    ChannelAutoVibrato(&c, &ins);
    EXPECT_EQ(c.periodDelta, 1000 + row.want) << "type " << row.type << " position " << row.position;
    // The position advances by the rate and wraps at 256.
    EXPECT_EQ(c.autoVibratoPosition, (row.position + 10) % 256);
  }
  // Sweep 10: the depth grows over ten ticks, then holds.
  ins.vibratoType = 1;
  ins.vibratoSweep = 10;
  // Rate 0 keeps the position at 0, where type 1 gives 64, so only the growing depth changes the
  // offset.
  ins.vibratoRate = 0;
  Channel c = Fresh();
  // Tick t gives 64 * t / 10 truncated, so tick 3 is 19.2, giving 19. From tick 10 on, the full 64
  // holds.
  const int32_t want[] = {0, 6, 12, 19, 25, 32, 38, 44, 51, 57, 64, 64};
  for (int32_t tick = 0; tick < 12; ++tick) {
    c.periodDelta = 0;
    ChannelAutoVibrato(&c, &ins);
    EXPECT_EQ(c.periodDelta, want[tick]) << tick;
  }
  // The sweep counter stops at the sweep value of 10 after the twelve ticks.
  EXPECT_EQ(c.autoVibratoSweepCounter, 10);
}

// Builds an instrument with only a volume envelope, and the point count is the number of points
// given.
Instrument WithVolumeEnvelope(std::initializer_list<EnvelopePoint> points, uint8_t type, uint8_t sustain = 0,
                              uint8_t loopStart = 0, uint8_t loopEnd = 0) {
  Instrument ins{};
  int i = 0;
  for (const EnvelopePoint& p : points) ins.volumePoints[i++] = p;
  ins.volumePointCount = (uint8_t)i;
  ins.volumeType = type;
  ins.volumeSustain = sustain;
  ins.volumeLoopStart = loopStart;
  ins.volumeLoopEnd = loopEnd;
  return ins;
}

// Records envelopeVolume once a tick. Once volumeEnvelopeDone is set, the envelope is no longer
// stepped, so the last value repeats.
std::vector<int32_t> StepEnvelope(Channel& c, const Instrument& ins, int ticks) {
  std::vector<int32_t> out;
  for (int t = 0; t < ticks; ++t) {
    if (!c.volumeEnvelopeDone) EnvelopeStep(&c, VolumeEnvelope(&c, &ins));
    out.push_back(c.envelopeVolume);
  }
  return out;
}

TEST(ChannelModulation, VolumeEnvelopeSlopesSustainsAndLoops) {
  Sample s{};
  {
    const Instrument ins = WithVolumeEnvelope({{0, 64}, {10, 0}}, EnvelopeFlagOn);
    Channel c = Fresh();
    ChannelInstrumentReset(&c, &s);
    // Falling from 64 over 10 ticks gives 64 * (10 - t) / 10 truncated, so tick 1 is 57.6, giving
    // 57. Past the last point, 0 holds and the envelope is done.
    const std::vector<int32_t> want = {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0};
    EXPECT_EQ(StepEnvelope(c, ins, 13), want);
    EXPECT_EQ(c.volumeEnvelopeDone, 1);
  }
  {
    // Sustain at point 0 holds 64 until the key is released.
    const Instrument ins = WithVolumeEnvelope({{0, 64}, {10, 0}}, EnvelopeFlagOn | EnvelopeFlagSustain, 0);
    Channel c = Fresh();
    ChannelInstrumentReset(&c, &s);
    EXPECT_EQ(StepEnvelope(c, ins, 5), std::vector<int32_t>(5, 64));
    c.keyReleased = 1;
    // After the release, the slope starts from point 0, so the first tick still gives 64.
    EXPECT_EQ(StepEnvelope(c, ins, 3), (std::vector<int32_t>{64, 57, 51}));
  }
  {
    // Rises over 4 ticks, falls over 4, loops back from the last point to the first.
    const Instrument ins = WithVolumeEnvelope({{0, 0}, {4, 64}, {8, 0}}, EnvelopeFlagOn | EnvelopeFlagLoop, 0, 0, 2);
    Channel c = Fresh();
    ChannelInstrumentReset(&c, &s);
    // The envelope rises 16 a tick to 64 at tick 4, then falls to 0 at tick 8. Loop end 2 returns
    // to point 0, so tick 9 gives 16 again.
    const std::vector<int32_t> want = {0, 16, 32, 48, 64, 48, 32, 16, 0, 16, 32, 48, 64};
    EXPECT_EQ(StepEnvelope(c, ins, 13), want);
    // A looping envelope is never done.
    EXPECT_EQ(c.volumeEnvelopeDone, 0);
  }
}

// Finetune -128 gives the period of the note a semitone down (1813, as note 47), and -64 gives
// 1762, about midway between 1712 and 1813.
TEST(ChannelModulation, AmigaPeriods) {
  const struct {
    int32_t note, finetune, want;
  } table[] = {{48, 0, 1712}, {48, -128, 1813}, {48, 127, 1616}, {48, -64, 1762}, {47, 0, 1813}, {49, 0, 1615}};
  for (const auto& row : table)
    EXPECT_EQ(AmigaPeriod(row.note, row.finetune), row.want) << row.note << " " << row.finetune;
}

TEST(ChannelModulation, TonePortaAndTremor) {
  Channel c = Fresh();
  c.period = 4608;
  c.portaTarget = 4352;
  c.portaSpeed = 40;  // 160 a tick
  ChannelTonePorta(&c);
  EXPECT_EQ(c.period, 4448);
  // A second step of 160 would reach 4288, past the target, so the period stops at 4352.
  ChannelTonePorta(&c);
  EXPECT_EQ(c.period, 4352);  // not beyond the target
  // The target now lies above the period. 4352 + 160 would pass 4400, so the period stops at 4400.
  c.portaTarget = 4400;
  ChannelTonePorta(&c);
  EXPECT_EQ(c.period, 4400);

  Channel t = Fresh();
  t.volume = 40;
  t.tremorOn = 2;
  t.tremorOff = 3;
  std::vector<int32_t> deltas;
  for (int i = 0; i < 7; ++i) {
    t.volumeDelta = 0;
    ChannelTremor(&t);
    deltas.push_back(t.volumeDelta);
  }
  // Two ticks on, then three ticks off with the whole volume of 40 taken away, then on again, in a
  // cycle of 5 ticks.
  EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, -40, -40, -40, 0, 0}));
}

struct VoiceFixture : ::testing::Test {
  Song song{};
  Sample sample{};
  std::vector<int16_t> data = std::vector<int16_t>(3008, 100);
  void SetUp() override {
    // The 44100 output rate set here is the one the step values below are computed against.
    PlayerPrepareRate(44100);
    song.flags = SongFlagLinear;
    song.globalVolume = 64;
    sample.data = data.data();
    sample.length = 3000;
    sample.loopLength = 3000;
    sample.loopMode = LoopModeNone;
  }
  Channel Ready() {
    Channel c{};
    // Binds the channel to voice 0. envelopePanning 32 leaves the panning unchanged, as the first
    // gains row shows.
    c.voice = &VoiceTable[0];
    c.volume = 64;
    c.envelopeVolume = 64;
    c.fadeoutVolume = 65536;
    c.panning = 128;
    c.envelopePanning = 32;
    c.period = 4608;
    return c;
  }
};

TEST_F(VoiceFixture, VolumeAndPanningGiveTheGains) {
  const struct {
    int32_t volume, envelope, fadeout, global, panning, envelopePanning;
    int32_t wantVolume, wantPanning, wantLeft, wantRight;
  } table[] = {
      {64, 64, 65536, 64, 128, 32, 127, 128, 63, 63},
      {64, 64, 65536, 64, 0, 32, 127, 0, 127, 0},
      {64, 64, 65536, 64, 255, 32, 127, 255, 0, 127},
      {64, 64, 65536, 32, 128, 32, 63, 128, 31, 31},
      {64, 64, 32768, 64, 128, 32, 63, 128, 31, 31},
      {32, 32, 65536, 64, 64, 32, 31, 64, 23, 7},
      {64, 64, 65536, 64, 128, 64, 127, 255, 0, 127},  // 128 + 4 x 32 = 256, clamped
      {64, 64, 65536, 64, 64, 0, 127, 0, 127, 0},      // 64 + 2 x -32
      {0, 64, 65536, 64, 128, 32, 0, 128, 0, 0},
  };
  // Full volume, full envelope, fadeout 65536 and global 64 give voice volume 127, and halving any
  // one gives 63. Panning 128 splits it 63 and 63, and panning 0 puts all 127 on the left.
  for (const auto& row : table) {
    Channel c = Ready();
    c.volume = row.volume;
    c.envelopeVolume = row.envelope;
    c.fadeoutVolume = row.fadeout;
    c.panning = row.panning;
    c.envelopePanning = row.envelopePanning;
    song.globalVolume = row.global;
    c.updateFlags = ChannelUpdateVolume | ChannelUpdatePanning;
    ChannelUpdateVoice(&c, &sample, &song);
    const Voice& v = *c.voice;
    EXPECT_EQ(v.volume, row.wantVolume) << row.volume << "/" << row.panning;
    EXPECT_EQ(v.panning, row.wantPanning) << row.volume << "/" << row.panning;
    EXPECT_EQ(v.gainLeft, row.wantLeft) << row.volume << "/" << row.panning;
    EXPECT_EQ(v.gainRight, row.wantRight) << row.volume << "/" << row.panning;
  }
}

TEST_F(VoiceFixture, FrequencyGivesTheStep) {
  const struct {
    bool linear;
    int32_t period, delta;
    uint32_t wantInt, wantFrac;
  } table[] = {
      {true, 4608, 0, 0, 814485521},    // C-4: 8363 Hz
      {true, 3840, 0, 0, 1628971042},   // an octave up: 16726 Hz
      {true, 4608, 768, 0, 1628971042},  // the delta raises the pitch on the linear table
      {true, 60000, 0, 0, 9739154},     // far below 100 Hz: played at 100
      {false, 1712, 0, 0, 814388129},   // 8362 Hz
      {false, 1712, -856, 0, 1628873651},  // 14317056 / 856 = 16725
  };
  // The step is the frequency divided by 44100 as 32.32 fixed point, so 8363 / 44100 * 2^32 gives
  // 814485521 in stepFrac and 0 in stepInt. The 100 Hz floor gives 9739154.
  for (const auto& row : table) {
    Channel c = Ready();
    song.flags = row.linear ? SongFlagLinear : 0;
    c.period = row.period;
    // On the linear table, a delta of 768 plays like a period 768 lower, so 4608 with 768 matches
    // 3840, one octave up.
    c.periodDelta = row.delta;
    c.updateFlags = ChannelUpdateFrequency;
    ChannelUpdateVoice(&c, &sample, &song);
    EXPECT_EQ(c.voice->stepInt, row.wantInt) << row.period;
    EXPECT_EQ(c.voice->stepFrac, row.wantFrac) << row.period;
  }
  // A zero period leaves the step alone rather than dividing by it.
  Channel c = Ready();
  song.flags = 0;
  c.period = 0;
  c.voice->stepInt = 7;
  c.updateFlags = ChannelUpdateFrequency;
  ChannelUpdateVoice(&c, &sample, &song);
  EXPECT_EQ(c.voice->stepInt, 7u);
}

TEST_F(VoiceFixture, TriggersAlternateVoicesAndTheOldNoteFadesOut) {
  Channel c = Ready();
  c.updateFlags = ChannelUpdateTrigger | ChannelUpdateVolume | ChannelUpdateFrequency;
  ChannelUpdateVoice(&c, &sample, &song);
  ASSERT_EQ(c.voice, &VoiceTable[0]);
  EXPECT_EQ(VoiceTable[0].sample, &sample);
  EXPECT_EQ(VoiceTable[0].levelLeft, 0);  // fades in
  // Sets the voice as faded in and 500 frames along, so later checks can tell the old voice from
  // the new one.
  VoiceTable[0].levelLeft = VoiceTable[0].levelRight = 63 * 256;
  VoiceTable[0].positionInt = 500;

  // The start offset is set on the channel's current voice before the trigger. The trigger moves
  // it to the new voice's position and clears it.
  c.voice->startOffset = 2048;
  c.updateFlags = ChannelUpdateTrigger | ChannelUpdateVolume;
  ChannelUpdateVoice(&c, &sample, &song);
  // The trigger switches the channel from voice 0 to the voice 32 slots further on.
  ASSERT_EQ(c.voice, &VoiceTable[32]);
  EXPECT_EQ(VoiceTable[32].index, 32);
  EXPECT_EQ(VoiceTable[32].positionInt, 2048u);
  EXPECT_EQ(VoiceTable[32].startOffset, 0u);
  EXPECT_EQ(VoiceTable[32].levelLeft, 0);
  EXPECT_EQ(VoiceTable[32].gainLeft, 127);  // panning 0: all left
  EXPECT_EQ(VoiceTable[32].stepFrac, 814485521u);  // carried over from the old voice
  EXPECT_EQ(VoiceTable[0].sample, &sample);        // still sounding...
  EXPECT_EQ(VoiceTable[0].gainLeft, 0);            // ...fading out
  EXPECT_EQ(VoiceTable[0].levelLeft, 63 * 256);
  EXPECT_EQ(VoiceTable[0].positionInt, 500u);

  // Back to voice 0; an offset past the end starts at 0.
  c.voice->startOffset = 5000;
  c.updateFlags = ChannelUpdateTrigger;
  ChannelUpdateVoice(&c, &sample, &song);
  ASSERT_EQ(c.voice, &VoiceTable[0]);
  EXPECT_EQ(VoiceTable[0].positionInt, 0u);

  // Restart: the current sample from 0 without a trigger.
  VoiceTable[0].positionInt = 1234;
  // A restart rewinds the current voice without switching to the other one.
  c.updateFlags = ChannelUpdateRestart;
  ChannelUpdateVoice(&c, &sample, &song);
  EXPECT_EQ(c.voice, &VoiceTable[0]);
  EXPECT_EQ(VoiceTable[0].positionInt, 0u);
}

// The voice a trigger leaves behind fades out and is then freed; a voice its channel still plays
// keeps its sample and moves on while silent (a volume of 0 may rise again).
TEST_F(VoiceFixture, TheVoiceLeftBehindIsFreedOnceFadedOut) {
  // A forward loop keeps the voice playing, so its position can be seen to move while silent.
  sample.loopMode = LoopModeForward;
  sample.loopStart = 1000;
  sample.loopLength = 2000;
  Channel c = Ready();
  c.updateFlags = ChannelUpdateTrigger | ChannelUpdateVolume | ChannelUpdateFrequency;
  ChannelUpdateVoice(&c, &sample, &song);
  std::vector<float> out(2 * 4096, 0.0f);
  MixVoices(out.data(), 256);  // past the fade-in
  c.updateFlags = ChannelUpdateTrigger;
  ChannelUpdateVoice(&c, &sample, &song);
  ASSERT_EQ(c.voice, &VoiceTable[32]);
  // Volume 0 silences the channel's own voice without releasing it.
  c.volume = 0;
  c.updateFlags = ChannelUpdateVolume;
  ChannelUpdateVoice(&c, &sample, &song);

  // After RampLength - 1 frames, voice 0 still holds its sample. Two frames later its fade is over
  // and the voice is freed.
  MixVoices(out.data(), RampLength - 1);
  EXPECT_EQ(VoiceTable[0].sample, &sample) << "still fading out";
  MixVoices(out.data(), 2);
  EXPECT_EQ(VoiceTable[0].sample, nullptr);
  EXPECT_EQ(VoiceTable[32].sample, &sample) << "the channel's own voice, silent";
  const uint32_t before = VoiceTable[32].positionInt;
  // The silent voice still advances through its looping sample. out is sized for 4096 frames of
  // two floats.
  MixVoices(out.data(), 4096);
  EXPECT_NE(VoiceTable[32].positionInt, before);

  // The next trigger moves back to the freed voice and plays it from its start.
  c.volume = 64;
  c.updateFlags = ChannelUpdateTrigger | ChannelUpdateVolume;
  ChannelUpdateVoice(&c, &sample, &song);
  ASSERT_EQ(c.voice, &VoiceTable[0]);
  EXPECT_EQ(VoiceTable[0].sample, &sample);
  EXPECT_EQ(VoiceTable[0].released, 0);
  // The voice switched away from is marked released, and the voice now in use is not.
  EXPECT_EQ(VoiceTable[32].released, 1);
}

}  // namespace
