// Mixer: positions through loops and sample ends, interpolation, gain ramps and 16-bit output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/mixer.h"
#include "player/mixer_lanes.h"
#include "player/output.h"
#include "player/song.h"
#include "tests/player_replay/guarded_values.h"

namespace {

constexpr uint32_t Half = 0x80000000u;

// A sample whose data carries the room the loader gives every sample, and nothing readable after.
struct TestSample {
  GuardedValues values;
  Sample sample{};
  TestSample(const std::vector<int16_t>& v, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength)
      : values(v.size() + SampleRoom, v) {
    const uint32_t length = (uint32_t)v.size();
    sample.data = values.data();
    sample.length = length;
    sample.loopStart = loopStart;
    sample.loopLength = loopLength;
    sample.loopMode = loopMode;
    sample.volume = 64;
    sample.bits = 16;
    if (loopMode == LoopModeForward) values[loopStart + loopLength] = values[loopStart];
    if (loopMode == LoopModePingPong) values[loopStart + loopLength] = values[loopStart + loopLength - 1];
  }
};

std::vector<int16_t> Ramp(int n) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = (int16_t)(i + 1);
  return v;
}

// Pseudo-random 16-bit values: a signal in which every frame differs.
std::vector<int16_t> Noise(int n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (int16_t& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = (int16_t)(seed >> 16);
  }
  return v;
}

// Voice 0 playing `s` at full gain on both sides, no ramp pending.
Voice& Play(TestSample& s, uint32_t posInt, uint32_t posFrac, uint32_t stepInt, uint32_t stepFrac,
            int32_t direction = 1, int32_t gain = 255) {
  MixerPrepare(44100);
  Voice& v = VoiceTable[0];
  v.sample = &s.sample;
  v.positionInt = posInt;
  v.positionFrac = posFrac;
  v.stepInt = stepInt;
  v.stepFrac = stepFrac;
  v.direction = direction;
  v.gainLeft = v.gainRight = gain;
  v.levelLeft = v.levelRight = gain * 256;
  return v;
}

TEST(Mixer, SampleWithoutLoopSoundsForItsLengthThenStops) {
  TestSample s(Ramp(1000), LoopModeNone, 0, 1000);
  Voice& v = Play(s, 0, 0, 1, 0);
  std::vector<float> out(2 * 1200, 0.0f);
  MixVoices(out.data(), 999);
  ASSERT_EQ(v.sample, &s.sample);
  EXPECT_EQ(v.positionInt, 999u);
  MixVoices(out.data() + 2 * 999, 201);
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(v.positionInt, 0u);
  for (int k = 0; k < 1000; ++k) {
    ASSERT_EQ(out[2 * k], (float)(k + 1)) << k;
    ASSERT_EQ(out[2 * k + 1], (float)(k + 1)) << k;
  }
  for (int k = 1000; k < 1200; ++k) ASSERT_EQ(out[2 * k], 0.0f) << k;
}

TEST(Mixer, HalfStepSoundsTwiceAsLongEndingBetweenLastSampleAndZero) {
  TestSample s(Ramp(1000), LoopModeNone, 0, 1000);
  Voice& v = Play(s, 0, 0, 0, Half);
  std::vector<float> out(2 * 2100, 0.0f);
  MixVoices(out.data(), 2100);
  EXPECT_EQ(v.sample, nullptr);
  EXPECT_EQ(out[2 * 1], 1.5f);
  EXPECT_EQ(out[2 * 1999], 500.0f);  // halfway between 1000 and the zero after it
  EXPECT_EQ(out[2 * 2000], 0.0f);
}

// Where one frame (or a few) moves a voice across a loop point.
struct LoopCase {
  const char* name;
  uint8_t mode;
  uint32_t posInt, posFrac, stepInt, stepFrac;
  int32_t direction;
  int32_t frames;
  uint32_t wantInt, wantFrac;
  int32_t wantDirection;
};

TEST(Mixer, LoopPointsMoveThePositionExactly) {
  const LoopCase cases[] = {
      {"forward 200.5 wraps to 100.5", LoopModeForward, 199, 0, 1, Half, 1, 1, 100, Half, 1},
      {"forward exactly at the end wraps to the start", LoopModeForward, 199, 0, 1, 0, 1, 1, 100, 0, 1},
      {"forward far past the end wraps by whole loops", LoopModeForward, 150, 0, 250, 0, 1, 1, 100, 0, 1},
      {"ping-pong reflects at the end", LoopModePingPong, 199, 0xC0000000u, 0, Half, 1, 1, 199, 0xBFFFFFFFu, 2},
      {"ping-pong reflects at the start", LoopModePingPong, 100, 0x40000000u, 0, Half, 2, 1, 100, 0x3FFFFFFFu, 1},
      {"ping-pong bounces off both ends in one step", LoopModePingPong, 199, 0, 150, 0, 1, 1, 149, 0, 1},
      {"inside the loop nothing happens", LoopModeForward, 120, 0, 1, Half, 1, 10, 135, 0, 1},
  };
  for (const LoopCase& c : cases) {
    TestSample s(Ramp(300), c.mode, 100, 100);
    Voice& v = Play(s, c.posInt, c.posFrac, c.stepInt, c.stepFrac, c.direction);
    std::vector<float> out(2 * c.frames, 0.0f);
    MixVoices(out.data(), c.frames);
    EXPECT_EQ(v.positionInt, c.wantInt) << c.name;
    EXPECT_EQ(v.positionFrac, c.wantFrac) << c.name;
    EXPECT_EQ(v.direction, c.wantDirection) << c.name;
    EXPECT_EQ(v.sample, &s.sample) << c.name;
  }
}

TEST(Mixer, PingPongAtLoopStartZeroPlaysTheFirstSample) {
  TestSample s({1000, 3000, 5000, 7000}, LoopModePingPong, 0, 4);
  Voice& v = Play(s, 0, Half, 0, Half, 2);
  float out[2 * 3] = {};
  MixVoices(out, 3);
  EXPECT_EQ(out[0], 2000.0f);  // 0.5
  EXPECT_EQ(out[2], 1000.0f);  // reflected at 0: the first sample, nothing before it
  EXPECT_EQ(out[4], 2000.0f);  // 0.5 again, moving forward
  EXPECT_EQ(v.direction, 1);
  EXPECT_EQ(v.positionInt, 1u);
  EXPECT_EQ(v.positionFrac, 0u);
}

// Many pieces and loop passes: every frame against the interpolation worked out directly, at a
// step of about 1.2 and at one of about 1234.6 frames (many loop passes in every frame).
TEST(Mixer, LongRunsMatchDirectInterpolationEveryFrame) {
  std::vector<int16_t> values(777);
  for (size_t i = 0; i < values.size(); ++i) values[i] = (int16_t)((i * 7919) % 20001 - 10000);
  for (const uint64_t step : {0x1'3456789Aull, 0x4D2'9B3A1F07ull}) {
    for (uint8_t mode : {LoopModeForward, LoopModePingPong}) {
      TestSample s(values, mode, 300, 477);
      Voice& v = Play(s, 10, 12345, (uint32_t)(step >> 32), (uint32_t)step, 1, 255);
      const int frames = 5000;
      std::vector<float> out(2 * frames, 0.0f);
      for (int done = 0; done < frames; done += 881) MixVoices(out.data() + 2 * done, std::min(881, frames - done));
      // Reference: exact 32.32 walk with the same loop rules.
      int64_t pos = (10ll << 32) + 12345;
      int dir = 1;
      const int64_t ls = 300ll << 32, le = 777ll << 32;
      for (int k = 0; k < frames; ++k) {
        const uint32_t i = (uint32_t)(pos >> 32);
        const double w = (double)((uint32_t)pos >> 1) / 2147483648.0;
        const double want = s.values[i] + w * (s.values[i + 1] - s.values[i]);
        ASSERT_NEAR(out[2 * k], want, 0.02) << "step " << step << " mode " << (int)mode << " frame " << k;
        pos += dir == 1 ? (int64_t)step : -(int64_t)step;
        if (mode == LoopModeForward) {
          while (pos >= le) pos -= le - ls;
        } else {
          for (;;) {
            if (dir == 1 && pos >= le) { pos = 2 * le - pos - 1; dir = 2; }
            else if (dir == 2 && pos <= ls) { pos = 2 * ls - pos - 1; dir = 1; }
            else break;
          }
        }
      }
      EXPECT_EQ(v.positionInt, (uint32_t)(pos >> 32));
      EXPECT_EQ(v.positionFrac, (uint32_t)pos);
    }
  }
}

// The largest step the voice update gives (the top frequency, from the lowest period the slides
// reach) over a sample of more than 2^24 frames, at the lowest and the usual rate: every frame
// reads inside the sample and its room (the block ends at an unreadable page), a one-shot sample
// stops where its data ends, loops turn where they should.
TEST(Mixer, TheLargestStepNeverReadsOutsideTheSample) {
  const uint32_t length = (1u << 24) + 1003;
  GuardedValues data(length + SampleRoom);
  for (uint32_t i = 0; i < length; ++i) data[i] = 1000;
  const struct {
    const char* name;
    uint8_t mode;
    uint32_t loopStart, loopLength, position;
    int32_t direction;
  } cases[] = {
      {"one-shot", LoopModeNone, 0, length, 0, 1},
      {"forward loop", LoopModeForward, 1000, length - 1000, 5, 1},
      {"ping-pong loop moving forward", LoopModePingPong, 3, length - 3, 0, 1},
      {"ping-pong loop moving backward", LoopModePingPong, 3, length - 3, length - 1, 2},
      {"ping-pong loop of one frame", LoopModePingPong, length - 1, 1, length - 1, 1},
  };
  for (int32_t rate : {1000, 44100}) {
    PlayerPrepareRate(rate);
    Channel c{};
    c.voice = &VoiceTable[0];
    c.period = -(1 << 30);
    c.updateFlags = ChannelUpdateFrequency;
    Song song{};
    song.flags = SongFlagLinear;
    ChannelUpdateVoice(&c, nullptr, &song);
    const uint64_t step = ((uint64_t)VoiceTable[0].stepInt << 32) | VoiceTable[0].stepFrac;
    ASSERT_EQ(VoiceTable[0].stepInt, 2147483647u / (uint32_t)rate);
    for (const auto& k : cases) {
      Sample sample{};
      sample.data = data.data();
      sample.length = length;
      sample.loopStart = k.loopStart;
      sample.loopLength = k.loopLength;
      sample.loopMode = k.mode;
      sample.bits = 16;
      data[length] = k.mode == LoopModeForward ? data[k.loopStart] : (k.mode == LoopModePingPong ? 1000 : 0);
      MixerPrepare(rate);
      Voice& v = VoiceTable[0];
      v.sample = &sample;
      v.positionInt = k.position;
      v.stepInt = (uint32_t)(step >> 32);
      v.stepFrac = (uint32_t)step;
      v.direction = k.direction;
      v.gainLeft = v.gainRight = 255;
      v.levelLeft = v.levelRight = 255 * 256;
      const int32_t frames = 884;
      std::vector<float> out(2 * frames, 0.0f);
      MixVoices(out.data(), frames);
      if (k.mode == LoopModeNone) {
        const uint64_t sounding = (((uint64_t)length << 32) + step - 1) / step;
        EXPECT_EQ(v.sample, nullptr) << k.name << " at " << rate;
        for (int32_t f = 0; f < frames; ++f) {
          ASSERT_EQ(out[2 * f], (uint64_t)f < sounding ? 1000.0f : 0.0f) << k.name << " frame " << f;
        }
      } else {
        EXPECT_EQ(v.sample, &sample) << k.name << " at " << rate;
        EXPECT_GE(v.positionInt, k.loopStart) << k.name << " at " << rate;
        EXPECT_LT(v.positionInt, k.loopStart + k.loopLength) << k.name << " at " << rate;
        for (int32_t f = 0; f < frames; ++f) ASSERT_EQ(out[2 * f], 1000.0f) << k.name << " frame " << f;
      }
    }
  }
  PlayerPrepareRate(44100);
}

// One-shot samples of millions of frames at steps of a thousand samples a frame, from positions
// k steps from the end, give or take one unit: above 2^53 a distance no longer holds every bit in
// double precision, and a quotient rounded in it can fall on either side of the frame count (the
// rows were found so). The voice must still sound exactly ceil(distance / step) frames in one
// call. The room after the data holds the data's value, so a frame too many shows.
TEST(Mixer, LongSamplesStopAfterExactlyTheFramesTheyLast) {
  const struct {
    uint64_t step;
    uint64_t k;
    int32_t beyond;  // distance = k x step + beyond
  } cases[] = {
      {4583123458515u, 4463, -1},  // a double quotient of k: one frame too many unless corrected
      {4583123458515u, 4463, 0},
      {4998391900803u, 7633, 1},  // a double quotient below k: one frame too few unless corrected
  };
  for (const auto& c : cases) {
    const uint64_t distance = c.k * c.step + (uint64_t)(int64_t)c.beyond;
    const uint32_t length = (uint32_t)(distance >> 32) + 1;
    const uint64_t start = ((uint64_t)length << 32) - distance;
    const int32_t sounding = (int32_t)(c.k + (c.beyond > 0 ? 1 : 0));
    GuardedValues values(length + SampleRoom);
    for (uint32_t i = 0; i < length + SampleRoom; ++i) values[i] = 1000;
    Sample sample{};
    sample.data = values.data();
    sample.length = length;
    sample.loopStart = 0;
    sample.loopLength = length;
    sample.loopMode = LoopModeNone;
    sample.bits = 16;
    MixerPrepare(44100);
    Voice& v = VoiceTable[0];
    v.sample = &sample;
    v.positionInt = (uint32_t)(start >> 32);
    v.positionFrac = (uint32_t)start;
    v.stepInt = (uint32_t)(c.step >> 32);
    v.stepFrac = (uint32_t)c.step;
    v.gainLeft = v.gainRight = 255;
    v.levelLeft = v.levelRight = 255 * 256;
    std::vector<float> out(2 * (sounding + 8), 0.0f);
    MixVoices(out.data(), sounding + 8);
    EXPECT_EQ(v.sample, nullptr) << c.k << " " << c.beyond;
    EXPECT_EQ(out[2 * (sounding - 1)], 1000.0f) << c.k << " " << c.beyond;
    EXPECT_EQ(out[2 * sounding], 0.0f) << c.k << " " << c.beyond;
  }
}

TEST(Mixer, RampRaisesGainLinearlyOverRampLength) {
  TestSample s(std::vector<int16_t>(2000, 1000), LoopModeNone, 0, 2000);
  Voice& v = Play(s, 0, 0, 1, 0);
  v.levelLeft = v.levelRight = 0;  // a new note: fades in from silence
  std::vector<float> out(2 * 300, 0.0f);
  MixVoices(out.data(), 300);
  ASSERT_EQ(RampLength, 128);
  for (int k = 0; k < 128; ++k) ASSERT_NEAR(out[2 * k], 1000.0 * k / 128.0, 0.05) << k;
  EXPECT_EQ(out[2 * 128], 1000.0f);
  EXPECT_EQ(v.levelLeft, 255 * 256);
  EXPECT_EQ(v.levelRight, 255 * 256);
  EXPECT_EQ(v.rampFramesLeft, 0);
}

TEST(Mixer, RampCarriesAcrossCallsAndRestartsWhenGainsChange) {
  TestSample s(std::vector<int16_t>(2000, 1000), LoopModeNone, 0, 2000);
  Voice& v = Play(s, 0, 0, 1, 0);
  v.levelLeft = v.levelRight = 0;
  std::vector<float> out(2 * 400, 0.0f);
  MixVoices(out.data(), 28);
  EXPECT_EQ(v.rampFramesLeft, 100);
  MixVoices(out.data() + 2 * 28, 36);
  EXPECT_EQ(v.rampFramesLeft, 64);
  EXPECT_NEAR(v.levelLeft, 255 * 256 / 2, 2);
  // Gains drop to 0 on the left only: a new ramp from the current level.
  v.gainLeft = 0;
  MixVoices(out.data() + 2 * 64, 64);
  EXPECT_EQ(v.rampFramesLeft, 64);
  EXPECT_NEAR(out[2 * 64], 500.0, 1.0);
  EXPECT_NEAR(out[2 * 127], 500.0 * 65 / 128, 1.0);
  MixVoices(out.data() + 2 * 128, 100);
  EXPECT_EQ(v.rampFramesLeft, 0);
  EXPECT_EQ(v.levelLeft, 0);
  EXPECT_EQ(v.levelRight, 255 * 256);
  EXPECT_EQ(out[2 * 200], 0.0f);
  EXPECT_EQ(out[2 * 200 + 1], 1000.0f);
}

TEST(Mixer, RampLengthFollowsTheRate) {
  const int32_t table[][2] = {{44100, 128}, {48000, 139}, {22050, 64}};
  for (const auto& row : table) {
    MixerPrepare(row[0]);
    EXPECT_EQ(RampLength, row[1]) << row[0];
    EXPECT_FLOAT_EQ(RampReciprocal, 1.0f / (float)row[1]);
    EXPECT_EQ(VoiceTable[63].index, 63);
    EXPECT_EQ(VoiceTable[5].stepInt, 1u);
    EXPECT_EQ(VoiceTable[5].sample, nullptr);
  }
}

// A ramp's level follows its straight line from where it started to its gain, however the frames
// come in pieces: frame by frame through calls of one frame, or one frame a piece because a loop
// point falls in every frame; at rates whose ramp is long, so that a frame moves the level by less
// than a unit, or by a fraction of one. It starts from a level between two gains (a ramp cut short)
// and ends exactly on the gain, never past it: not below 0, not above 255 x 256.
TEST(Mixer, RampLevelsFollowTheirLineInPiecesOfOneFrame) {
  const struct {
    const char* name;
    int32_t rate, from, gain;
    bool loopEveryFrame;  // else one-frame calls
  } cases[] = {
      {"down to 0 at 384 kHz, loop point every frame", 384000, 900, 0, true},
      {"down to 0 at 384 kHz, one-frame calls", 384000, 3 * 256 + 1, 0, false},
      {"down from full at 48 kHz", 48000, 255 * 256, 0, false},
      {"up to full from just below it", 44100, 255 * 256 - 1, 255, false},
      {"up from silence at 96 kHz, loop point every frame", 96000, 0, 200, true},
      {"down a little at 22.05 kHz", 22050, 100 * 256 + 130, 97, true},
  };
  for (const auto& c : cases) {
    // A loop of one frame passed at a step of 1.5 crosses its loop point in every frame.
    TestSample s(std::vector<int16_t>(16, 1000), LoopModeForward, c.loopEveryFrame ? 15 : 0, c.loopEveryFrame ? 1 : 16);
    MixerPrepare(c.rate);
    Voice& v = VoiceTable[0];
    v.sample = &s.sample;
    v.positionInt = c.loopEveryFrame ? 15 : 0;
    v.stepInt = c.loopEveryFrame ? 1 : 0;
    v.stepFrac = Half;
    v.gainLeft = c.gain;
    v.levelLeft = c.from;
    v.levelRight = v.gainRight = 0;
    const int32_t frames = RampLength + 3;
    std::vector<float> out(2 * frames, 0.0f);
    const int32_t low = std::min(c.from, c.gain * 256), high = std::max(c.from, c.gain * 256);
    for (int32_t f = 0; f < frames; f += c.loopEveryFrame ? 4 : 1) {
      const int32_t piece = c.loopEveryFrame ? std::min(4, frames - f) : 1;
      MixVoices(out.data() + 2 * f, piece);
      const int32_t done = std::min(f + piece, RampLength);
      const double line = c.from + (double)(c.gain * 256 - c.from) * done / RampLength;
      if (v.levelLeft < low || v.levelLeft > high || std::fabs(v.levelLeft - line) > 1.0) {
        ADD_FAILURE() << c.name << ": level " << v.levelLeft << " after " << f + piece << " frames, the line "
                      << line << ", the ramp from " << low << " to " << high;
        break;
      }
    }
    EXPECT_EQ(v.rampFramesLeft, 0) << c.name;
    EXPECT_EQ(v.levelLeft, c.gain * 256) << c.name;
    EXPECT_NEAR(out[2 * (frames - 1)], 1000.0 * c.gain / 255, 0.01) << c.name;
  }
  MixerPrepare(44100);
}

// A silent voice passed a count whose travel does not fit 64 bits (a step of 2^19 samples a frame
// for 2^13 frames travels 2^32 samples, which wraps to nothing in 32.32) moves where the loop
// points take it, as piece by piece: a one-shot sample stops, loops turn.
TEST(Mixer, SilentVoicesWithHugeTravelMoveAsThePiecesDo) {
  TestSample oneShot(Ramp(300), LoopModeNone, 0, 300);
  TestSample forward(Ramp(300), LoopModeForward, 100, 7);
  TestSample pingPong(Ramp(300), LoopModePingPong, 100, 7);
  const struct {
    TestSample* s;
    uint32_t stepInt;
    int32_t count;
  } cases[] = {
      {&oneShot, 1u << 19, 1 << 13}, {&forward, 1u << 19, 1 << 13}, {&pingPong, 1u << 19, 1 << 13},
      {&forward, (1u << 20) - 1, 3 << 12}, {&pingPong, 12345, 1 << 20},
  };
  for (const auto& c : cases) {
    Voice after[2];
    for (int skip = 0; skip < 2; ++skip) {
      Voice& v = Play(*c.s, 50, 0, c.stepInt, 0x1234u, 1, 0);
      v.levelLeft = v.levelRight = 0;
      std::vector<float> out(2 * (size_t)c.count, 0.0f);
      MixVoicesWith(out.data(), c.count, skip == 1 ? MixerShortcuts : MixerRampLanes);
      after[skip] = v;
    }
    const std::string name = std::to_string(c.s->sample.loopMode) + " step " + std::to_string(c.stepInt);
    EXPECT_EQ(after[1].sample, after[0].sample) << name;
    EXPECT_EQ(after[1].positionInt, after[0].positionInt) << name;
    EXPECT_EQ(after[1].positionFrac, after[0].positionFrac) << name;
    EXPECT_EQ(after[1].direction, after[0].direction) << name;
  }
  MixerPrepare(44100);
}

// A ping-pong loop from 0 clamps the frame that lands exactly on the start moving backward to the
// first sample; a silent voice skipping ahead must see that landing on the call's first frame, its
// last, or many loops on, and skip ahead as usual where it never lands.
TEST(Mixer, SilentPingPongFromZeroLandsOnTheStartAsThePiecesDo) {
  TestSample pingPong(Ramp(5), LoopModePingPong, 0, 5);
  const struct {
    uint32_t posInt, posFrac, stepInt, stepFrac;
    int32_t direction, count;
  } cases[] = {
      {3, 0, 1, 0, 2, 3},          // lands on the last frame
      {3, 0, 1, 0, 2, 2},          // stops one frame short
      {0, 0, 1, 0, 2, 4},          // on the start already
      {2, 0, 0, Half, 1, 1000},    // forward, lands after many reflections
      {2, 1, 0, Half, 1, 1000},    // a fraction off: never lands
      {4, 0, 3, 0x40000000u, 2, 777},
  };
  for (const auto& c : cases) {
    Voice after[2];
    for (int skip = 0; skip < 2; ++skip) {
      Voice& v = Play(pingPong, c.posInt, c.posFrac, c.stepInt, c.stepFrac, c.direction, 0);
      v.levelLeft = v.levelRight = 0;
      std::vector<float> out(2 * (size_t)c.count, 0.0f);
      MixVoicesWith(out.data(), c.count, skip == 1 ? MixerShortcuts : MixerRampLanes);
      after[skip] = v;
    }
    const std::string name = std::to_string(c.posInt) + " step " + std::to_string(c.stepInt) + " for " +
                             std::to_string(c.count);
    EXPECT_EQ(after[1].positionInt, after[0].positionInt) << name;
    EXPECT_EQ(after[1].positionFrac, after[0].positionFrac) << name;
    EXPECT_EQ(after[1].direction, after[0].direction) << name;
  }
  MixerPrepare(44100);
}

// Short forward loops play from a repeated copy, the position counted from the loop start; that
// must add what piece after piece up to every loop end adds, and leave the voices where those
// pieces leave them: loops of one value to just too long to copy, voices starting before the loop
// or inside it, slow and fast steps, gains changed between calls (ramps must still end at the
// written loop points), a voice moving to another sample, with every version of the inner loops.
// Then the same sample's values changed in place after MixerPrepare, as a new song loaded where an
// old one was leaves them: the copies must follow.
TEST(Mixer, ShortForwardLoopsFromTheirCopyAddWhatThePiecesAdd) {
  const std::vector<int16_t> noise = Noise(3000, 4242u);
  std::vector<TestSample> samples;
  const uint32_t lengths[] = {1, 3, 64, 500, 1023, 1024};
  for (uint32_t length : lengths) samples.emplace_back(noise, LoopModeForward, 700, length);
  const struct {
    int sample;
    uint32_t posInt, posFrac, stepInt, stepFrac;
  } voices[] = {
      {0, 700, 0, 0, 0x30000000u},  {1, 690, Half, 0, 0x9abcdef1u}, {2, 720, 0x12345678u, 1, 0x3c000000u},
      {3, 10, 0, 0, 0xfedcba98u},   {4, 1500, 0, 5, 0x11111111u},   {5, 800, Half, 0, 0x51eb851fu},
      {2, 763, 0xffffffffu, 130, 7},
  };
  const int32_t pieces[] = {37, 884, 1, 2500, 7, 3000, 129, 15};
  for (int lanes = 0; lanes < MixerLaneKinds; ++lanes) {
    if (!MixerLanesAvailable(lanes)) continue;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<float> out[2];
      Voice after[2][VoiceCount];
      for (int copies = 0; copies < 2; ++copies) {
        MixerPrepare(44100);
        MixerLanes = lanes;
        for (size_t i = 0; i < sizeof voices / sizeof voices[0]; ++i) {
          Voice& v = VoiceTable[i * 3];
          v.sample = &samples[voices[i].sample].sample;
          v.positionInt = voices[i].posInt;
          v.positionFrac = voices[i].posFrac;
          v.stepInt = voices[i].stepInt;
          v.stepFrac = voices[i].stepFrac;
          v.gainLeft = v.levelLeft = 200;
          v.gainRight = v.levelRight = 90;
          v.levelLeft *= 256;
          v.levelRight *= 256;
        }
        out[copies].assign(2 * 7000, 0.125f);
        int32_t at = 0;
        for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
          if (p == 2) VoiceTable[3].gainLeft = 40;  // a ramp from the next piece on
          if (p == 4) VoiceTable[6].sample = &samples[1].sample;
          if (p == 5) VoiceTable[9].gainRight = 255;
          MixVoicesWith(out[copies].data() + 2 * at, pieces[p],
                        copies == 1 ? MixerShortcuts : MixerShortcuts & ~MixerLoopCopies);
          at += pieces[p];
        }
        std::memcpy(after[copies], VoiceTable, sizeof VoiceTable);
      }
      const std::string name = "lanes " + std::to_string(lanes) + " pass " + std::to_string(pass);
      EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << name;
      for (int i = 0; i < VoiceCount; ++i)
        EXPECT_EQ(std::memcmp(&after[0][i], &after[1][i], sizeof(Voice)), 0) << name << " voice " << i;
      // The second pass plays other values from the same places.
      for (TestSample& t : samples)
        for (uint32_t k = 0; k < t.sample.length; ++k) t.values[k] = (int16_t)(t.values[k] * 3 / 4 + 11);
      for (TestSample& t : samples) t.values[t.sample.loopStart + t.sample.loopLength] = t.values[t.sample.loopStart];
    }
  }
  MixerPrepare(44100);
}

TEST(Mixer, SilentVoicesAndEmptyCallsLeaveTheBufferAlone) {
  MixerPrepare(44100);
  float out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MixVoices(out, 4);
  MixVoices(out, 0);
  MixVoices(out, -3);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], (float)(i + 1));
  // A sample of no data (the empty sample) stops at once without reading.
  Sample empty{};
  VoiceTable[3].sample = &empty;
  VoiceTable[3].gainLeft = 255;
  MixVoices(out, 4);
  EXPECT_EQ(VoiceTable[3].sample, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], (float)(i + 1));
}

// Every version of the inner loops this processor runs must agree to the bit with the four-frame
// one: several voices over noise (forward, ping-pong and one-shot samples, steps above and below 1,
// both directions, ramps that cross calls, gains changed between calls), mixed in pieces of
// awkward lengths into a buffer that already holds sound.
TEST(Mixer, EveryLoopVersionGivesTheFourLaneResults) {
  MixerPrepare(44100);
  if (MixerBestLanes() == MixerLanes4) GTEST_SKIP() << "one mixing loop here: no AVX2, or x87 arithmetic";
  const std::vector<int16_t> noise = Noise(3000, 12345u);
  TestSample forward(noise, LoopModeForward, 500, 1700);
  TestSample pingPong(noise, LoopModePingPong, 0, 900);
  TestSample oneShot(noise, LoopModeNone, 0, 3000);
  const struct {
    TestSample* s;
    uint32_t posInt, posFrac, stepInt, stepFrac;
    int32_t direction, gainLeft, gainRight, levelLeft, levelRight;
  } voices[] = {
      {&forward, 10, 0x12345678u, 1, 0x3c000000u, 1, 255, 128, 255 * 256, 128 * 256},
      {&pingPong, 850, 0x9abcdef0u, 2, 0x80000001u, 1, 200, 40, 0, 0},
      {&pingPong, 30, 0x00000001u, 0, 0x51eb851fu, 2, 77, 255, 77 * 256, 10 * 256},
      {&oneShot, 0, 0, 0, 0xfedcba98u, 1, 255, 255, 0, 0},
      {&forward, 2100, 0x7fffffffu, 3, 0x0000ffffu, 1, 13, 250, 13 * 256, 250 * 256},
      // Steps below one sample a frame, forward: the sixteen-frame loops'.
      {&forward, 1600, 0x0000ffffu, 0, 0x30a3d70au, 1, 255, 90, 0, 255 * 256},
      {&forward, 600, 0xffff0000u, 0, 0xfffffff0u, 1, 180, 181, 180 * 256, 181 * 256},
      // Backward below two samples a frame, to the loop start at 0 and back (the eight-frame loops'
      // fetch from the lowest frame; below one sample, the sixteen-frame loops' too).
      {&pingPong, 700, 0x40000000u, 1, 0x40000000u, 2, 150, 220, 150 * 256, 220 * 256},
      {&pingPong, 20, 0xc0000000u, 0, 0x0c49ba5eu, 2, 90, 255, 0, 0},
  };
  const int32_t pieces[] = {37, 884, 1, 250, 7, 3000, 882, 15};
  std::vector<float> start(2 * 5100);
  for (size_t i = 0; i < start.size(); ++i) start[i] = (float)((int)(i * 7919 % 2001) - 1000) * 0.37f;

  std::vector<float> out[MixerLaneKinds];
  Voice after[MixerLaneKinds][VoiceCount];
  for (int wide = 0; wide < MixerLaneKinds; ++wide) {
    if (!MixerLanesAvailable(wide)) continue;
    MixerPrepare(44100);
    for (size_t i = 0; i < sizeof voices / sizeof voices[0]; ++i) {
      Voice& v = VoiceTable[i * 7];
      v.sample = &voices[i].s->sample;
      v.positionInt = voices[i].posInt;
      v.positionFrac = voices[i].posFrac;
      v.stepInt = voices[i].stepInt;
      v.stepFrac = voices[i].stepFrac;
      v.direction = voices[i].direction;
      v.gainLeft = voices[i].gainLeft;
      v.gainRight = voices[i].gainRight;
      v.levelLeft = voices[i].levelLeft;
      v.levelRight = voices[i].levelRight;
    }
    MixerLanes = wide;
    out[wide] = start;
    int32_t at = 0;
    for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
      if (p == 3) VoiceTable[0].gainLeft = 0;  // a new ramp, from where the level stands
      if (p == 5) VoiceTable[14].gainRight = 100;
      MixVoices(out[wide].data() + 2 * at, pieces[p]);
      at += pieces[p];
    }
    std::memcpy(after[wide], VoiceTable, sizeof VoiceTable);
  }
  MixerPrepare(44100);
  EXPECT_NE(out[0], start);
  for (int wide = 1; wide < MixerLaneKinds; ++wide) {
    if (!MixerLanesAvailable(wide)) continue;
    EXPECT_EQ(std::memcmp(out[0].data(), out[wide].data(), out[0].size() * sizeof(float)), 0) << "lanes " << wide;
    for (int i = 0; i < VoiceCount; ++i)
      EXPECT_EQ(std::memcmp(&after[0][i], &after[wide][i], sizeof(Voice)), 0) << "lanes " << wide << " voice " << i;
  }
}

// Every loop version reads no further than the room after the sample of a frame it mixes: voices
// that play the last values of samples whose blocks end at an unreadable page, at steps in each
// range the wide loops fetch differently, in both directions, at constant gains and in ramps, in
// calls that end passes early and late. A read past the room faults; what they add is the
// four-lane loop's.
TEST(Mixer, NoLoopReadsPastTheRoomAfterASample) {
  const std::vector<int16_t> noise = Noise(64, 31337u);
  TestSample oneShot(noise, LoopModeNone, 0, 64);
  TestSample forward(noise, LoopModeForward, 24, 40);
  TestSample pingPong(noise, LoopModePingPong, 50, 14);
  const struct {
    TestSample* s;
    uint32_t posInt, posFrac, stepInt, stepFrac;
    int32_t direction;
  } voices[] = {
      {&oneShot, 63, 0, 0, 0x10000000u, 1},      {&oneShot, 62, Half, 0, 0xf0000000u, 1},
      {&oneShot, 55, 0, 1, 0x80000000u, 1},      {&oneShot, 40, 0x12345678u, 3, 0x40000000u, 1},
      {&oneShot, 20, 0, 6, 0x0000ffffu, 1},      {&forward, 63, 0, 0, 0x08000000u, 1},
      {&forward, 60, 0, 0, 0xc0000000u, 1},      {&forward, 30, 0, 1, 0xc0000000u, 1},
      {&forward, 26, 0, 3, 0x90000000u, 1},      {&pingPong, 63, 0x0fffffffu, 0, 0x10000000u, 2},
      {&pingPong, 62, 0, 0, 0x0c000000u, 1},     {&pingPong, 63, 0, 0, 0xe0000000u, 2},
      {&pingPong, 55, 0, 1, 0x70000000u, 1},     {&pingPong, 60, 0, 3, 0x20000000u, 2},
  };
  const int32_t calls[] = {1, 16, 7, 33, 15, 17, 8, 203};
  for (const bool ramps : {false, true}) {
    std::vector<float> out[MixerLaneKinds];
    for (int lanes = 0; lanes < MixerLaneKinds; ++lanes) {
      if (!MixerLanesAvailable(lanes)) continue;
      MixerPrepare(44100);
      MixerLanes = lanes;
      for (size_t i = 0; i < sizeof voices / sizeof voices[0]; ++i) {
        Voice& v = VoiceTable[i * 4];
        v.sample = &voices[i].s->sample;
        v.positionInt = voices[i].posInt;
        v.positionFrac = voices[i].posFrac;
        v.stepInt = voices[i].stepInt;
        v.stepFrac = voices[i].stepFrac;
        v.direction = voices[i].direction;
        v.gainLeft = 255;
        v.gainRight = 120;
        v.levelLeft = ramps ? 0 : 255 * 256;
        v.levelRight = ramps ? 10 * 256 : 120 * 256;
      }
      out[lanes].assign(2 * 300, 0.0f);
      int32_t at = 0;
      for (int32_t n : calls) {
        MixVoices(out[lanes].data() + 2 * at, n);
        at += n;
      }
      const std::string name = std::string(ramps ? "ramps" : "constant gains") + ", lanes " + std::to_string(lanes);
      EXPECT_NE(out[lanes], std::vector<float>(out[lanes].size(), 0.0f)) << name;
      if (lanes != MixerLanes4) {
        EXPECT_EQ(std::memcmp(out[0].data(), out[lanes].data(), out[0].size() * sizeof(float)), 0) << name;
      }
    }
  }
  MixerPrepare(44100);
}

// Gain ramps interpolate several frames at a time, yet must add exactly what the frame-by-frame
// loop adds: voices over noise in both directions, with steps above and below 1 and across loop
// points, their gains changed before every piece so that ramps start, restart from where they
// stand and cross pieces; with every version of the loops the processor runs.
TEST(Mixer, RampsInLanesAddWhatFrameByFrameAdds) {
  const std::vector<int16_t> noise = Noise(3000, 777u);
  TestSample forward(noise, LoopModeForward, 500, 1700);
  TestSample pingPong(noise, LoopModePingPong, 20, 300);
  TestSample oneShot(noise, LoopModeNone, 0, 3000);
  const struct {
    TestSample* s;
    uint32_t posInt, posFrac, stepInt, stepFrac;
    int32_t direction;
  } voices[] = {
      {&forward, 10, 0x12345678u, 1, 0x3c000000u, 1},  {&pingPong, 250, 0x9abcdef0u, 2, 0x80000001u, 1},
      {&pingPong, 30, 0x00000001u, 0, 0x51eb851fu, 2}, {&oneShot, 0, 0, 0, 0xfedcba98u, 1},
      {&forward, 2100, 0x7fffffffu, 3, 0x0000ffffu, 1}, {&forward, 600, 0, 0, 0x2aaaaaaau, 1},
      {&pingPong, 280, 0x80000000u, 1, 0x6b851eb8u, 2}, {&pingPong, 64, 0x12345678u, 0, 0x9999999au, 2},
  };
  const int32_t pieces[] = {37, 300, 1, 129, 7, 128, 255, 15, 64, 500};
  for (int wide = 0; wide < MixerLaneKinds; ++wide) {
    if (!MixerLanesAvailable(wide)) continue;
    std::vector<float> out[2];
    Voice after[2][VoiceCount];
    for (int lanes = 0; lanes < 2; ++lanes) {
      MixerPrepare(44100);
      MixerLanes = wide;
      for (size_t i = 0; i < sizeof voices / sizeof voices[0]; ++i) {
        Voice& v = VoiceTable[i * 5];
        v.sample = &voices[i].s->sample;
        v.positionInt = voices[i].posInt;
        v.positionFrac = voices[i].posFrac;
        v.stepInt = voices[i].stepInt;
        v.stepFrac = voices[i].stepFrac;
        v.direction = voices[i].direction;
      }
      out[lanes].assign(2 * 1500, 0.25f);
      int32_t at = 0;
      for (size_t p = 0; p < sizeof pieces / sizeof pieces[0]; ++p) {
        for (size_t i = 0; i < sizeof voices / sizeof voices[0]; ++i) {
          VoiceTable[i * 5].gainLeft = (int32_t)((p * 97 + i * 31) % 256);
          VoiceTable[i * 5].gainRight = (int32_t)((p * 53 + i * 71 + 128) % 256);
        }
        MixVoicesWith(out[lanes].data() + 2 * at, pieces[p], lanes == 1 ? MixerShortcuts : MixerSilentSkip);
        at += pieces[p];
      }
      std::memcpy(after[lanes], VoiceTable, sizeof VoiceTable);
    }
    EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "wide " << wide;
    for (int i = 0; i < VoiceCount; ++i)
      EXPECT_EQ(std::memcmp(&after[0][i], &after[1][i], sizeof(Voice)), 0) << "wide " << wide << " voice " << i;
  }
  MixerPrepare(44100);
}

// Silent voices jump to where they end in one step; that must be where loop point after loop
// point takes them, with the same direction, and the same stop for samples without loop. Every
// voice of the table, each with its own sample (forward, ping-pong from 0 and from later, one-shot,
// loops of one to a few hundred samples), step (tiny to hundreds of samples a frame), direction and
// start (before, inside, past the loop, on loop points), over pieces of awkward lengths; some fade out first, so a
// piece turns silent halfway. The positions, every other field and the mixed frames must match.
TEST(Mixer, SilentVoicesSkipToWhereLoopPointsTakeThem) {
  std::vector<int16_t> noise(4000);
  uint32_t seed = 99;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int16_t& x : noise) x = (int16_t)(next() >> 8);
  std::vector<TestSample> samples;
  const struct {
    uint8_t mode;
    uint32_t loopStart, loopLength;
  } shapes[] = {{LoopModeForward, 0, 1},    {LoopModeForward, 100, 1},  {LoopModeForward, 7, 3},
                {LoopModeForward, 500, 317}, {LoopModePingPong, 0, 5},  {LoopModePingPong, 1, 1},
                {LoopModePingPong, 64, 2},  {LoopModePingPong, 300, 999}, {LoopModeNone, 0, 4000},
                {LoopModeNone, 0, 40}};
  for (const auto& shape : shapes) {
    const uint32_t length = shape.mode == LoopModeNone ? shape.loopLength : shape.loopStart + shape.loopLength;
    samples.emplace_back(std::vector<int16_t>(noise.begin(), noise.begin() + length), shape.mode, shape.loopStart,
                         shape.loopLength);
  }
  for (int trial = 0; trial < 40; ++trial) {
    Voice start[VoiceCount];
    MixerPrepare(44100);
    for (int i = 0; i < VoiceCount; ++i) {
      Voice& v = VoiceTable[i];
      const Sample& s = samples[next() % samples.size()].sample;
      v.sample = const_cast<Sample*>(&s);
      const uint32_t end = s.loopStart + s.loopLength;
      v.positionInt = next() % (end + 2);  // past the end too: where a restart or a malformed loop leaves it
      // Simple fractions as well as odd ones, so that voices land exactly on loop points.
      const uint32_t fractions[] = {0, Half, Half / 2, next() * 977u};
      v.positionFrac = fractions[next() % 4];
      const int kind = (int)(next() % 4);
      v.stepInt = kind == 0 ? 0 : kind == 1 ? next() % 3 : kind == 2 ? next() % 40 : next() % 700;
      v.stepFrac = fractions[next() % 4];
      v.direction = s.loopMode == LoopModePingPong && next() % 2 ? 2 : 1;
      if (next() % 3 == 0) v.levelLeft = (int32_t)(next() % 256) * 256;  // fading out first
      v.levelRight = (int32_t)(next() % 2) * 3 * 256;
    }
    std::memcpy(start, VoiceTable, sizeof start);
    std::vector<float> out[2];
    Voice after[2][VoiceCount];
    for (int skip = 0; skip < 2; ++skip) {
      std::memcpy(VoiceTable, start, sizeof start);
      out[skip].assign(2 * 4000, 0.5f);
      uint32_t pieceSeed = (uint32_t)trial;
      for (int32_t at = 0; at < 3000;) {
        pieceSeed = pieceSeed * 69069u + 1;
        const int32_t piece = 1 + (int32_t)(pieceSeed >> 16) % 900;
        MixVoicesWith(out[skip].data() + 2 * at, piece, skip == 1 ? MixerShortcuts : MixerRampLanes);
        at += piece;
      }
      std::memcpy(after[skip], VoiceTable, sizeof VoiceTable);
    }
    for (int i = 0; i < VoiceCount; ++i)
      ASSERT_EQ(std::memcmp(&after[0][i], &after[1][i], sizeof(Voice)), 0) << "trial " << trial << " voice " << i;
    ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(float)), 0) << "trial " << trial;
  }
  MixerPrepare(44100);
}

TEST(Mixer, Pcm16RoundsHalfToEvenAndClamps) {
  const struct {
    float in;
    int16_t want;
  } table[] = {{32767.6f, 32767}, {-40000.0f, -32768}, {0.5f, 0},      {1.5f, 2},     {-2.5f, -2},
               {2.5f, 2},         {-1.5f, -2},         {-0.5f, 0},     {0.49f, 0},    {-0.51f, -1},
               {1e10f, 32767},    {-1e10f, -32768},    {NAN, 0},       {-32768.4f, -32768}, {123.75f, 124}};
  const int n = sizeof table / sizeof table[0];
  std::vector<float> src;
  for (const auto& row : table) src.push_back(row.in);
  if (n % 2) src.push_back(0.0f);
  std::vector<int16_t> dst(src.size(), 7);
  // Sixteen values: one pass of the sixteen-value path where the wide loop runs, else two of eight.
  MixerPrepare(44100);
  for (int wide = 0; wide < MixerLaneKinds; ++wide) {
    if (!MixerLanesAvailable(wide)) continue;
    MixerLanes = wide;
    dst.assign(src.size(), 7);
    MixToPcm16(dst.data(), src.data(), (int32_t)src.size() / 2);
    for (int i = 0; i < n; ++i) EXPECT_EQ(dst[i], table[i].want) << table[i].in << " wide " << wide;
  }
  MixerLanes = MixerBestLanes();
  // A single frame is too short for the wide path and goes through the one-value loop.
  for (const auto& row : table) {
    const float one[2] = {row.in, row.in};
    int16_t got[2] = {7, 7};
    MixToPcm16(got, one, 1);
    EXPECT_EQ(got[0], row.want) << row.in;
    EXPECT_EQ(got[1], row.want) << row.in;
  }
  MixToPcm16(nullptr, src.data(), 2);
  MixToPcm16(dst.data(), nullptr, 2);
  dst[0] = 9;
  MixToPcm16(dst.data(), src.data(), 0);
  EXPECT_EQ(dst[0], 9);
}

}  // namespace
