// The benchmark modules: synthesized instruments and patterns, each standing for a kind of workload.
#include "bench/player/bench_module.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Must equal the channels the five sections of BenchModule step through, 4 + 4 + 8 + 4 + 4 = 24,
// since the column counter ch runs up to it.
constexpr int32_t Channels = 24;
constexpr double Pi = 3.14159265358979323846;

// One cycle of a waveform, repeated: `period` samples long at C-4 (8363 Hz) for about 261 Hz.
XmSample Wave(int kind, int cycles, uint8_t loopType) {
  XmSample s;
  s.sixteenBit = true;
  // With cycles = 4 the sample holds 128 values, and t restarts at each multiple of 32, so every
  // cycle is identical.
  const int period = 32;
  for (int i = 0; i < period * cycles; ++i) {
    const double t = (double)(i % period) / period;
    double v = 0;
    // A kind outside 0 to 3 leaves v at 0, giving a silent sample.
    switch (kind) {
      case 0: v = std::sin(2 * Pi * t); break;                 // sine
      case 1: v = 2 * t - 1; break;                             // saw
      case 2: v = t < 0.5 ? 0.7 : -0.7; break;                  // square
      // This is a fundamental plus its third harmonic. Its peak is about 0.74, so after scaling it
      // stays within ±7000 like the others.
      case 3: v = 0.6 * std::sin(2 * Pi * t) + 0.4 * std::sin(6 * Pi * t); break;
    }
    s.values.push_back((int32_t)(v * 7000));
  }
  s.loopType = loopType;
  // A ping-pong loop (2) covers the second half, so Wave(3, 8, 2) gives 256 values with loopStart
  // 128 and loopLength 128. Any other type loops the whole sample from 0, e.g. 128 values for
  // Wave(1, 4, 1).
  s.loopStart = loopType == 2 ? (uint32_t)(period * cycles / 2) : 0;
  s.loopLength = (uint32_t)(period * cycles) - s.loopStart;
  return s;
}

// A decaying noise or tone burst without loop, 8-bit.
XmSample Drum(int kind) {
  XmSample s;
  uint32_t seed = 12345u + (uint32_t)kind;
  const int n = kind == 0 ? 6000 : 3000;
  for (int i = 0; i < n; ++i) {
    // This is a linear congruential step that wraps modulo 2^32. Only the noise branch reads it.
    seed = seed * 1664525u + 1013904223u;
    // The decay constant is in samples: 6000 / 1200 for the tone and 3000 / 400 for the noise, so
    // env ends near e^-5 and e^-7.5.
    const double env = std::exp(-(double)i / (kind == 0 ? 1200.0 : 400.0));
    // Kind 0 is a tone whose step starts at three times 60 / 8363 per sample (env = 1) and sinks
    // toward 60 / 8363 as env decays, a falling pitch. Other kinds map the seed's top 16 bits onto
    // [-1, 1).
    double v = kind == 0 ? std::sin(2 * Pi * i * 60.0 / 8363.0 * (1.0 + 2.0 * env))
                         : ((double)(seed >> 16) / 32768.0 - 1.0);
    // Scaling by 80 keeps every value within ±80.
    s.values.push_back((int32_t)(v * env * 80));
  }
  return s;
}

// Packs the points, the sustain point's index and the flag bits into one envelope. Callers pass
// index 0 when the sustain flag is absent.
XmEnvelope Envelope(std::initializer_list<EnvelopePoint> points, uint8_t sustain, uint8_t type) {
  XmEnvelope e;
  e.points = points;
  e.sustain = sustain;
  e.type = type;
  return e;
}

}  // namespace

XmModule BenchModule() {
  XmModule m;
  m.name = "quorvask bench";
  m.channelCount = Channels;
  m.defaultSpeed = 6;
  m.defaultBpm = 125;

  XmInstrument kick = XmSimpleInstrument(Drum(0));
  XmInstrument snare = XmSimpleInstrument(Drum(1));
  XmInstrument bass = XmSimpleInstrument(Wave(1, 4, 1));
  bass.volumeEnvelope = Envelope({{0, 64}, {8, 40}, {40, 0}}, 0, EnvelopeFlagOn);
  XmInstrument pad = XmSimpleInstrument(Wave(3, 8, 2));
  // Sustain index 2 holds the pad at {60, 48} until key-off, after which fadeout 300 applies.
  pad.volumeEnvelope = Envelope({{0, 0}, {30, 64}, {60, 48}, {120, 0}}, 2, EnvelopeFlagOn | EnvelopeFlagSustain);
  pad.fadeout = 300;
  pad.vibratoType = 0;
  pad.vibratoDepth = 4;
  pad.vibratoRate = 20;
  pad.vibratoSweep = 30;
  XmInstrument lead = XmSimpleInstrument(Wave(2, 4, 1));
  lead.panningEnvelope = Envelope({{0, 16}, {32, 48}, {64, 16}}, 0, EnvelopeFlagOn);
  // The order of this list fixes the instrument numbers the cells use: kick 1, snare 2, bass 3,
  // pad 4, lead 5.
  m.instruments = {kick, snare, bass, pad, lead};

  // These are semitone offsets per pattern. The first entry also shifts the root, so patterns 0 to
  // 3 get roots 49, 45, 42 and 47.
  const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {-7, -3, 0}, {-2, 2, 5}};
  m.patterns.clear();
  m.orders.clear();
  for (int p = 0; p < 4; ++p) {
    XmPattern pat;
    pat.rowCount = 64;
    const int root = 49 + chords[p][0];  // around C-4
    for (int row = 0; row < 64; ++row) {
      // ch advances once per channel in each section, so the sections take columns 0-3, 4-7, 8-15,
      // 16-19 and 20-23.
      int ch = 0;
      // Drums: 4 channels.
      for (int k = 0; k < 4; ++k, ++ch) {
        // Channel k plays where row % 8 is 0, 2, 4 or 6 respectively, with notes 37 to 40. The
        // kick plays on k = 0 and 2, the snare on k = 1 and 3.
        if (row % 8 == (k * 2) % 8) XmSetCell(&pat, Channels, row, ch, {(uint8_t)(37 + k), (uint8_t)(k % 2 + 1), 0, 0, 0});
      }
      // Bass: 4 channels, notes every 4 rows, octave apart.
      for (int k = 0; k < 4; ++k, ++ch) {
        // Each bass channel strikes every four rows, staggered by k, and odd k sound an octave up;
        // for p = 0 the notes are 25 and 37. The last field runs 64, 104, 144, 184 across k.
        if (row % 4 == k % 4) XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root - 24 + 12 * (k % 2)), 3, 0, 8, (uint8_t)(64 + 40 * k)});
      }
      // Pads: 8 channels, chords held for 32 rows, released with key-off.
      for (int k = 0; k < 8; ++k, ++ch) {
        // k % 3 picks the chord tone and k / 3 % 2 the octave: k = 0-2 and 6-7 stay at the root's
        // octave, k = 3-5 go twelve above. For p = 0, k = 4 this gives 49 + 3 + 12 = 64. Rows 28
        // and 60 also meet row % 8 == 4, so the key-off branch must come first.
        if (row == 0 || row == 32)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + chords[p][k % 3] + 12 * (k / 3 % 2)), 4, (uint8_t)(0x30 + 2 * k), 0, 0});
        else if (row == 28 || row == 60)
          XmSetCell(&pat, Channels, row, ch, {97, 0, 0, 0, 0});
        else if (row % 8 == 4)
          XmSetCell(&pat, Channels, row, ch, {0, 0, (uint8_t)(0xC0 + (k * 2) % 16), 4, 0x24});
      }
      // Arpeggios: 4 channels.
      for (int k = 0; k < 4; ++k, ++ch) {
        // The product (row / 2 % 4) * (k + 1) is taken mod 12 before adding: row 2, k = 2 gives
        // root + 15 and row 6, k = 3 gives root + 12. Odd rows and rows 14, 30, 46, 62 get a cell
        // without a note.
        if (row % 2 == 0 && row % 16 != 14)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + 12 + (row / 2 % 4) * (k + 1) % 12), 5, 0x28, 0, 0x37});
        else
          XmSetCell(&pat, Channels, row, ch, {0, 0, 0, 10, 0x04});
      }
      // Leads: 4 channels with vibrato and portamento.
      for (int k = 0; k < 4; ++k, ++ch) {
        // Notes fall on rows 0, 16, 32 and 48. Eight rows later comes a target two semitones
        // higher, with instrument 0 and effect 3.
        if (row % 16 == 0)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + 12 + chords[p][k % 3]), 5, 0x38, 4, 0x46});
        else if (row % 16 == 8)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + 14 + chords[p][k % 3]), 0, 0, 3, 0x08});
      }
    }
    m.patterns.push_back(pat);
  }
  // 16 orders of 64 rows at speed 6 and 125 BPM: 16 x 64 x 6 x 882 frames, about 123 s.
  for (int i = 0; i < 16; ++i) m.orders.push_back((uint8_t)(i % 4));
  return m;
}

namespace {

// One cycle of `length` 8-bit values of a waveform.
std::vector<int32_t> Cycle8(int kind, int length) {
  std::vector<int32_t> v;
  for (int i = 0; i < length; ++i) {
    const double t = (double)i / length;
    double x = 0;
    switch (kind) {
      case 0: x = std::sin(2 * Pi * t); break;
      // A triangle: -1 at t = 0, 1 at t = 0.5, falling back toward -1 as t nears 1.
      case 1: x = t < 0.5 ? 4 * t - 1 : 3 - 4 * t; break;
      case 2: x = t < 0.5 ? 0.8 : -0.8; break;
      default: x = 2 * t - 1; break;
    }
    // x stays within [-1, 1], so the values stay within ±100.
    v.push_back((int32_t)(x * 100));
  }
  return v;
}

}  // namespace

XmModule BenchPingPongModule() {
  constexpr int32_t channels = 6;
  XmModule m;
  m.name = "quorvask bench ping-pong";
  m.channelCount = channels;
  m.defaultSpeed = 4;
  m.defaultBpm = 125;
  m.instruments.clear();
  // There is one instrument per Cycle8 kind, numbered 1 to 4 in the cells.
  for (int kind = 0; kind < 4; ++kind) {
    XmSample s;
    s.values = Cycle8(kind, 84);
    s.loopType = 2;
    s.loopStart = 0;
    // The loop spans values 0 to 81, two short of the sample's end.
    s.loopLength = 82;
    XmInstrument ins = XmSimpleInstrument(s);
    ins.volumeEnvelope = Envelope({{0, 64}, {4, 48}, {12, 40}, {40, 0}}, 2, EnvelopeFlagOn | EnvelopeFlagSustain);
    ins.fadeout = 1024;
    m.instruments.push_back(ins);
  }
  const int scale[8] = {0, 2, 3, 5, 7, 8, 10, 12};
  m.patterns.clear();
  m.orders.clear();
  for (int p = 0; p < 4; ++p) {
    XmPattern pat;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        // phase is 0 every third row, staggered by ch: ch 0 strikes rows 0, 3, 6, and ch 1 strikes
        // rows 2, 5, 8.
        const int phase = (row + ch) % 3;
        if (phase == 0) {
          // The octave comes from ch % 3 and the scale degree from (row / 3 + ch + p) % 8. Row 0,
          // ch 0, p 0 gives 37, and the highest note is 37 + 24 + 12 = 73.
          const uint8_t note = (uint8_t)(37 + 12 * (ch % 3) + scale[(row / 3 + ch + p) % 8]);
          XmSetCell(&pat, channels, row, ch, {note, (uint8_t)(1 + (ch + p) % 4), 0, 0, 0});
        } else if (phase == 2 && ch % 2 == 0) {
          // Even channels get key-off two rows after each strike, one row before the next; odd
          // channels get none.
          XmSetCell(&pat, channels, row, ch, {97, 0, 0, 0, 0});
        }
      }
    }
    m.patterns.push_back(pat);
  }
  // 16 orders of 64 rows at speed 4 and 125 BPM: 16 x 64 x 4 x 882 frames, about 82 s.
  for (int i = 0; i < 16; ++i) m.orders.push_back((uint8_t)(i % 4));
  return m;
}

XmModule BenchShortLoopModule() {
  constexpr int32_t channels = 12;
  XmModule m;
  m.name = "quorvask bench short loops";
  m.channelCount = channels;
  m.defaultSpeed = 6;
  m.defaultBpm = 125;
  m.instruments.clear();
  // Cycles of loops[k] / (k + 1) values (64, 64, 85, 128), repeated k + 1 times, give bodies of
  // 64, 128, 255 and 512 values.
  const int loops[4] = {64, 128, 256, 512};
  for (int k = 0; k < 4; ++k) {
    // An attack of 32 values, then whole cycles of the waveform, looped forward.
    XmSample s;
    // Odd k are 16-bit. For them the looped body is scaled by 200, up to ±20000.
    s.sixteenBit = k % 2 == 1;
    const std::vector<int32_t> cycle = Cycle8(k, loops[k] / (k + 1));
    // The attack scales the cycle by (32 - i) / 16, from twice its level at i = 0 down to 1/16 at
    // i = 31.
    for (int i = 0; i < 32; ++i) s.values.push_back(cycle[i % cycle.size()] * (32 - i) / 16);
    for (int c = 0; c <= k; ++c)
      for (int32_t x : cycle) s.values.push_back(s.sixteenBit ? x * 200 : x);
    s.loopType = 1;
    s.loopStart = 32;
    s.loopLength = (uint32_t)(s.values.size() - 32);
    XmInstrument ins = XmSimpleInstrument(s);
    // Sustain index 3 holds at {30, 36} until key-off.
    ins.volumeEnvelope = Envelope({{0, 0}, {3, 64}, {10, 44}, {30, 36}, {60, 0}}, 3, EnvelopeFlagOn | EnvelopeFlagSustain);
    ins.fadeout = 600;
    // Across k the vibrato types run 0, 1, 2, 0.
    ins.vibratoType = (uint8_t)(k % 3);
    ins.vibratoDepth = 6;
    ins.vibratoRate = 24;
    ins.vibratoSweep = 16;
    m.instruments.push_back(ins);
  }
  const int chords[4][3] = {{0, 4, 7}, {-3, 0, 4}, {-5, -1, 2}, {2, 5, 9}};
  m.patterns.clear();
  m.orders.clear();
  for (int p = 0; p < 4; ++p) {
    XmPattern pat;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        // A channel strikes where (row + 2 ch) % 8 is 0: ch 0 on rows 0, 8, and so on, ch 1 on
        // rows 6, 14. Channels ch and ch + 4 share rows.
        const int at = (row + 2 * ch) % 8;
        if (at == 0) {
          // The chord changes every 16 rows through (p + row / 16) % 4.
          const uint8_t note = (uint8_t)(37 + 12 * (ch % 3) + chords[(p + row / 16) % 4][ch % 3]);
          XmSetCell(&pat, channels, row, ch, {note, (uint8_t)(1 + ch % 4), (uint8_t)(0x20 + 2 * ch), 0, 0});
        } else if (at == 6 && ch % 3 == 0) {
          // Key-off goes only to channels 0, 3, 6 and 9, two rows before their next strike.
          XmSetCell(&pat, channels, row, ch, {97, 0, 0, 0, 0});
        } else if (at < 4) {
          // The three rows after a strike carry effect 0xA with alternating parameters. The
          // remaining rows get an alternating value in the third field.
          XmSetCell(&pat, channels, row, ch, {0, 0, 0, 0xA, (uint8_t)(at % 2 ? 0x04 : 0x30)});
        } else {
          XmSetCell(&pat, channels, row, ch, {0, 0, (uint8_t)(at % 2 ? 0x63 : 0x72), 0, 0});
        }
      }
    }
    m.patterns.push_back(pat);
  }
  // 12 orders of 64 rows at speed 6 and 125 BPM: 12 x 64 x 6 x 882 frames, about 92 s.
  for (int i = 0; i < 12; ++i) m.orders.push_back((uint8_t)(i % 4));
  return m;
}
