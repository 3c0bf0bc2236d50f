// The benchmark module: synthesized instruments and patterns that keep 24 channels busy.
#include "bench/player/bench_module.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t Channels = 24;
constexpr double Pi = 3.14159265358979323846;

// One cycle of a waveform, repeated: `period` samples long at C-4 (8363 Hz) for about 261 Hz.
XmSample Wave(int kind, int cycles, uint8_t loopType) {
  XmSample s;
  s.sixteenBit = true;
  const int period = 32;
  for (int i = 0; i < period * cycles; ++i) {
    const double t = (double)(i % period) / period;
    double v = 0;
    switch (kind) {
      case 0: v = std::sin(2 * Pi * t); break;                 // sine
      case 1: v = 2 * t - 1; break;                             // saw
      case 2: v = t < 0.5 ? 0.7 : -0.7; break;                  // square
      case 3: v = 0.6 * std::sin(2 * Pi * t) + 0.4 * std::sin(6 * Pi * t); break;
    }
    s.values.push_back((int32_t)(v * 7000));
  }
  s.loopType = loopType;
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
    seed = seed * 1664525u + 1013904223u;
    const double env = std::exp(-(double)i / (kind == 0 ? 1200.0 : 400.0));
    double v = kind == 0 ? std::sin(2 * Pi * i * 60.0 / 8363.0 * (1.0 + 2.0 * env))
                         : ((double)(seed >> 16) / 32768.0 - 1.0);
    s.values.push_back((int32_t)(v * env * 80));
  }
  return s;
}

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
  pad.volumeEnvelope = Envelope({{0, 0}, {30, 64}, {60, 48}, {120, 0}}, 2, EnvelopeFlagOn | EnvelopeFlagSustain);
  pad.fadeout = 300;
  pad.vibratoType = 0;
  pad.vibratoDepth = 4;
  pad.vibratoRate = 20;
  pad.vibratoSweep = 30;
  XmInstrument lead = XmSimpleInstrument(Wave(2, 4, 1));
  lead.panningEnvelope = Envelope({{0, 16}, {32, 48}, {64, 16}}, 0, EnvelopeFlagOn);
  m.instruments = {kick, snare, bass, pad, lead};

  const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {-7, -3, 0}, {-2, 2, 5}};
  m.patterns.clear();
  m.orders.clear();
  for (int p = 0; p < 4; ++p) {
    XmPattern pat;
    pat.rowCount = 64;
    const int root = 49 + chords[p][0];  // around C-4
    for (int row = 0; row < 64; ++row) {
      int ch = 0;
      // Drums: 4 channels.
      for (int k = 0; k < 4; ++k, ++ch) {
        if (row % 8 == (k * 2) % 8) XmSetCell(&pat, Channels, row, ch, {(uint8_t)(37 + k), (uint8_t)(k % 2 + 1), 0, 0, 0});
      }
      // Bass: 4 channels, notes every 4 rows, octave apart.
      for (int k = 0; k < 4; ++k, ++ch) {
        if (row % 4 == k % 4) XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root - 24 + 12 * (k % 2)), 3, 0, 8, (uint8_t)(64 + 40 * k)});
      }
      // Pads: 8 channels, chords held for 32 rows, released with key-off.
      for (int k = 0; k < 8; ++k, ++ch) {
        if (row == 0 || row == 32)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + chords[p][k % 3] + 12 * (k / 3 % 2)), 4, (uint8_t)(0x30 + 2 * k), 0, 0});
        else if (row == 28 || row == 60)
          XmSetCell(&pat, Channels, row, ch, {97, 0, 0, 0, 0});
        else if (row % 8 == 4)
          XmSetCell(&pat, Channels, row, ch, {0, 0, (uint8_t)(0xC0 + (k * 2) % 16), 4, 0x24});
      }
      // Arpeggios: 4 channels.
      for (int k = 0; k < 4; ++k, ++ch) {
        if (row % 2 == 0 && row % 16 != 14)
          XmSetCell(&pat, Channels, row, ch, {(uint8_t)(root + 12 + (row / 2 % 4) * (k + 1) % 12), 5, 0x28, 0, 0x37});
        else
          XmSetCell(&pat, Channels, row, ch, {0, 0, 0, 10, 0x04});
      }
      // Leads: 4 channels with vibrato and portamento.
      for (int k = 0; k < 4; ++k, ++ch) {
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
