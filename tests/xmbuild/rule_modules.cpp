// The rule modules: a few rows each, built from three instruments, at speed 6 and 125 BPM.
#include "tests/xmbuild/rule_modules.h"

#include <cmath>

namespace {

enum : uint8_t {
  C3 = 37,
  C4 = 49,
  D4 = 51,
  E4 = 53,
  G4 = 56,
  C5 = 61,
  B7 = 96,
  Off = 97,
};

// Effects by their letters.
enum : uint8_t {
  Arp = 0x0,
  PortaUp = 0x1,
  PortaDown = 0x2,
  Porta = 0x3,
  Vibrato = 0x4,
  Offset = 0x9,
  Volume = 0xC,
  Break = 0xD,
  Ext = 0xE,
  Speed = 0xF,
  KeyOffAt = 20,
  Retrig = 27,
  Tremor = 29,
};

struct Put {
  int row;
  int channel;
  XmCell cell;
};

XmModule Make(int channels, int rows, const std::vector<Put>& cells, int speed = 6) {
  XmModule m;
  m.trackerName = "FastTracker v2.00   ";  // as FT2 writes it: the peers follow FT2 for files so named
  m.channelCount = (uint16_t)channels;
  m.defaultSpeed = (uint16_t)speed;
  m.defaultBpm = 125;
  m.patterns[0].rowCount = (uint16_t)rows;
  for (const Put& p : cells) XmSetCell(&m.patterns[0], channels, p.row, p.channel, p.cell);
  m.instruments = RuleInstruments();
  return m;
}

XmCell N(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0, uint8_t parameter = 0) {
  return XmCell{note, instrument, volume, effect, parameter};
}
XmCell E(uint8_t effect, uint8_t parameter, uint8_t volume = 0) { return XmCell{0, 0, volume, effect, parameter}; }

XmSample Looped(const std::vector<int32_t>& values, uint8_t volume, uint8_t panning, int8_t relativeNote) {
  XmSample s;
  s.values = values;
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = (uint32_t)values.size();
  s.volume = volume;
  s.panning = panning;
  s.relativeNote = relativeNote;
  return s;
}

}  // namespace

std::vector<XmInstrument> RuleInstruments() {
  std::vector<int32_t> saw(64), square(64), sweep(6000);
  for (int i = 0; i < 64; ++i) saw[i] = -96 + 3 * i;
  for (int i = 0; i < 64; ++i) square[i] = i < 32 ? 80 : -80;
  // A one-shot that falls in pitch as it goes, so where it starts can be heard.
  double phase = 0.0;
  for (int i = 0; i < 6000; ++i) {
    phase += 2.0 * 3.14159265358979 / (8.0 + i / 150.0);
    sweep[i] = (int32_t)std::lround(90.0 * std::sin(phase));
  }
  XmSample sweepSample;
  sweepSample.values = sweep;
  XmInstrument enveloped = XmSimpleInstrument(Looped(saw, 64, 128, 0));
  enveloped.volumeEnvelope.points = {{0, 64}, {8, 40}, {16, 40}, {40, 0}};
  enveloped.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  enveloped.volumeEnvelope.sustain = 2;
  enveloped.fadeout = 1024;
  // Sustain at the loop's end: 64 down to 16 and back up, held at point 2 until key-off.
  XmInstrument looping = XmSimpleInstrument(Looped(saw, 64, 128, 0));
  looping.volumeEnvelope.points = {{0, 64}, {6, 16}, {12, 64}, {30, 0}};
  looping.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
  looping.volumeEnvelope.sustain = 2;
  looping.volumeEnvelope.loopStart = 1;
  looping.volumeEnvelope.loopEnd = 2;
  looping.panningEnvelope.points = {{0, 32}, {12, 0}, {24, 64}};
  looping.panningEnvelope.type = EnvelopeFlagOn;
  // A panning envelope that swings left to its sustain point, then right; the volume envelope
  // sustains too.
  XmInstrument panned = XmSimpleInstrument(Looped(saw, 64, 128, 0));
  panned.volumeEnvelope.points = {{0, 64}, {10, 48}, {40, 16}};
  panned.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  panned.volumeEnvelope.sustain = 1;
  panned.panningEnvelope.points = {{0, 32}, {8, 0}, {30, 64}};
  panned.panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain;
  panned.panningEnvelope.sustain = 1;
  // Automatic vibrato: sine, sweep 40, depth 12, rate 20.
  XmInstrument wobbling = XmSimpleInstrument(Looped(saw, 64, 128, 0));
  wobbling.vibratoType = 0;
  wobbling.vibratoSweep = 40;
  wobbling.vibratoDepth = 12;
  wobbling.vibratoRate = 20;
  wobbling.fadeout = 256;
  return {XmSimpleInstrument(Looped(saw, 64, 128, 0)), XmSimpleInstrument(Looped(square, 32, 64, 12)),
          XmSimpleInstrument(sweepSample), enveloped, looping, panned, wobbling};
}

std::vector<RuleModule> RuleModules() {
  std::vector<RuleModule> list;
  // EDx: no volume restore without an instrument number, a delay without a note restarts the last
  // note, a delayed note-off, ED0 plays at once.
  list.push_back({"note-delay", Make(1, 16, {{0, 0, N(C4, 1, 0x20)},
                                             {4, 0, N(E4, 0, 0, Ext, 0xD3)},
                                             {8, 0, E(Ext, 0xD2)},
                                             {10, 0, N(Off, 0, 0, Ext, 0xD2)},
                                             {12, 0, N(C5, 1, 0x30, Ext, 0xD4)},
                                             {14, 0, N(D4, 1, 0, Ext, 0xD0)}})});
  // An instrument number alone restores the playing sample's volume and panning; the next note
  // without a number switches to it.
  list.push_back({"instrument-alone", Make(1, 12, {{0, 0, N(C4, 1, 0, Volume, 0x10)},
                                                   {3, 0, N(0, 2)},
                                                   {6, 0, N(D4)},
                                                   {9, 0, N(0, 1)}})});
  // Key-off without an envelope is a volume of 0: a later volume brings the note back.
  list.push_back({"key-off-volume", Make(1, 12, {{0, 0, N(C4, 1)},
                                                 {3, 0, N(Off)},
                                                 {6, 0, E(Volume, 0x30)},
                                                 {9, 0, N(E4)}})});
  // Kxx keys off on its tick; K00 keeps the cell's note from starting.
  list.push_back({"key-off-tick", Make(1, 10, {{0, 0, N(C4, 1)},
                                               {2, 0, E(KeyOffAt, 3)},
                                               {4, 0, N(E4, 1)},
                                               {6, 0, N(G4, 1, 0, KeyOffAt, 0)},
                                               {8, 0, N(C5, 4)},
                                               {9, 0, E(KeyOffAt, 2)}})});
  // Tone portamento: the volume column's Fx slides, and after a target reached from above a
  // 3xx from memory snaps back to it.
  list.push_back({"tone-porta", Make(1, 16, {{0, 0, N(C4, 1)},
                                             {1, 0, N(G4, 0, 0, Porta, 0x10)},
                                             {3, 0, E(Porta, 0)},
                                             {5, 0, N(C5, 0, 0xF1)},
                                             {8, 0, E(PortaDown, 0x08)},
                                             {9, 0, E(Porta, 0)},
                                             {11, 0, N(G4, 0, 0xF1, Porta, 0x02)}})});
  // A pattern loop right of a pattern break: the loop's row wins, in the next pattern.
  {
    XmModule m = Make(2, 8, {{0, 0, N(C4, 1)},
                             {0, 1, E(Ext, 0x60)},
                             {1, 0, N(D4, 1)},
                             {2, 0, N(E4, 1, 0, Break, 0x05)},
                             {2, 1, E(Ext, 0x61)}});
    XmPattern second;
    second.rowCount = 8;
    XmSetCell(&second, 2, 0, 0, N(C5, 1));
    XmSetCell(&second, 2, 3, 0, N(C3, 1));
    XmSetCell(&second, 2, 5, 0, N(G4, 1));
    m.patterns.push_back(second);
    m.orders = {0, 1};
    list.push_back({"loop-and-break", m});
  }
  // Arpeggio by the tick table: the order of the notes at speed 6, and at speed 18 the low
  // nibble from the table's upper half.
  list.push_back({"arpeggio", Make(1, 8, {{0, 0, N(C4, 1, 0, Arp, 0x47)},
                                          {1, 0, E(Arp, 0x47)},
                                          {2, 0, E(Arp, 0x47)},
                                          {3, 0, E(Arp, 0x47)},
                                          {4, 0, E(Speed, 18)},
                                          {5, 0, E(Arp, 0x37)},
                                          {6, 0, E(Arp, 0x37)}})});
  // 9xx only with a note in its cell; a start past the end is silence.
  list.push_back({"sample-offset", Make(1, 12, {{0, 0, N(C4, 3, 0, Offset, 0x08)},
                                                {3, 0, E(Offset, 0x10)},
                                                {6, 0, N(C4, 3)},
                                                {9, 0, N(C4, 3, 0, Offset, 0x40)}})});
  // Rxy keeps interval and volume change apart and restarts the note.
  list.push_back({"retrigger", Make(1, 8, {{0, 0, N(C4, 1, 0x30, Retrig, 0x33)},
                                           {1, 0, E(Retrig, 0x90)},
                                           {2, 0, E(Retrig, 0x04)},
                                           {3, 0, E(Retrig, 0x00)},
                                           {4, 0, N(C4, 1, 0, Ext, 0x90)},
                                           {6, 0, N(C4, 1, 0, Ext, 0x94)}})});
  // E9x in a pattern delay: the tick count starts again in each repeat.
  list.push_back({"delay-repeat-ticks", Make(2, 4, {{0, 0, N(C4, 1, 0, Ext, 0x95)}, {0, 1, E(Ext, 0xE2)}})});
  // Tremor on later ticks only, x+1 ticks on and y+1 off.
  list.push_back({"tremor", Make(1, 8, {{0, 0, N(C4, 1, 0, Tremor, 0x21)},
                                        {1, 0, E(Tremor, 0)},
                                        {2, 0, E(Tremor, 0)},
                                        {3, 0, E(Tremor, 0)}})});
  // Volume-column slides on later ticks only; its pan slides stop at the ends.
  list.push_back({"volume-column", Make(1, 12, {{0, 0, N(C4, 1, 0x68)},
                                                {2, 0, E(0, 0, 0x74)},
                                                {4, 0, E(0, 0, 0xEF)},
                                                {5, 0, E(0, 0, 0xEF)},
                                                {6, 0, E(0, 0, 0xEF)},
                                                {8, 0, E(0, 0, 0xDF)}})});
  // EAx and EBx each recall their own last parameter.
  list.push_back({"fine-volume-memories", Make(1, 8, {{0, 0, N(C4, 1, 0x30, Ext, 0xA4)},
                                                      {1, 0, E(Ext, 0xB0)},
                                                      {2, 0, E(Ext, 0xB8)},
                                                      {3, 0, E(Ext, 0xA0)},
                                                      {4, 0, E(Ext, 0xA0)}})});
  // EC0 cuts on tick 0.
  list.push_back({"note-cut-zero", Make(1, 8, {{0, 0, N(C4, 1, 0, Ext, 0xC0)}, {4, 0, N(E4, 1)}, {6, 0, E(Ext, 0xC0)}})});
  // E5x tunes its own row's note only.
  list.push_back({"finetune", Make(1, 8, {{0, 0, N(C4, 1, 0, Ext, 0x5C)}, {4, 0, N(C4, 1)}})});
  // Vibrato of depth 1: amounts below 4 are kept.
  list.push_back({"vibrato-depth", Make(1, 8, {{0, 0, N(C4, 1, 0, Vibrato, 0x61)},
                                               {1, 0, E(Vibrato, 0)},
                                               {2, 0, E(Vibrato, 0)},
                                               {3, 0, E(Vibrato, 0)}})});
  // Portamento up below the show's floor of 56.
  list.push_back({"period-floor", Make(1, 4, {{0, 0, N(B7, 1, 0, PortaUp, 0x60)}, {1, 0, E(PortaUp, 0)}})});
  // A volume envelope whose sustain point is also its loop end: after key-off it plays on past it.
  {
    XmModule m = Make(1, 16, {{0, 0, N(C4, 5)}, {4, 0, N(Off)}});
    list.push_back({"envelope-loop-release", m});
  }
  // The same in another tracker's file: played so under FastTracker 2's rules too.
  {
    XmModule m = Make(1, 16, {{0, 0, N(C4, 5)}, {4, 0, N(Off)}});
    m.trackerName = "MilkyTracker        ";  // padded with spaces, as that tracker writes it
    list.push_back({"other-tracker-envelopes", m});
  }
  // A panning envelope whose sustain point was reached before the key-off holds there for good.
  list.push_back({"panning-sustain", Make(1, 16, {{0, 0, N(C4, 6)}, {6, 0, N(Off)}})});
  // Lxx: the volume envelope's position; the panning envelope's only when the volume envelope sustains.
  list.push_back({"envelope-position", Make(1, 12, {{0, 0, N(C4, 6, 0, 21, 0x10)}, {6, 0, N(C4, 5, 0, 21, 0x08)}})});
  // Automatic vibrato with a sweep, and a key-off before the sweep is complete.
  list.push_back({"auto-vibrato", Make(1, 16, {{0, 0, N(C4, 7)}, {8, 0, N(Off)}})});
  // Volume-column bytes 0x51..0x5F.
  list.push_back({"volume-column-high", Make(1, 8, {{0, 0, N(C4, 1, 0x30)}, {2, 0, E(0, 0, 0x58)}, {4, 0, E(0, 0, 0x20)},
                                                    {6, 0, E(0, 0, 0x5F)}})});
  // Rxy with the volume change 6.
  list.push_back({"retrigger-two-thirds", Make(1, 8, {{0, 0, N(C4, 1, 0, Retrig, 0x62)}, {1, 0, E(Retrig, 0)},
                                                      {2, 0, E(Retrig, 0)}, {3, 0, E(Retrig, 0)}})});
  // Hxy's memory, from another channel's Hxy.
  list.push_back({"global-slide-memory", Make(2, 8, {{0, 0, N(C4, 1, 0, 17, 0x04)}, {0, 1, N(E4, 1)},
                                                     {1, 1, E(17, 0)}, {2, 0, E(17, 0x40)}, {3, 1, E(17, 0)},
                                                     {4, 0, E(17, 0)}})});
  // Glissando: the portamento in whole semitones.
  list.push_back({"glissando", Make(1, 8, {{0, 0, N(C4, 1, 0, Ext, 0x31)}, {1, 0, N(C5, 0, 0, Porta, 0x04)},
                                           {2, 0, E(Porta, 0)}, {3, 0, E(Porta, 0)}, {4, 0, E(Porta, 0)}})});
  // Tremolo's ramp and square, and the volume it leaves.
  list.push_back({"tremolo-waves", Make(1, 12, {{0, 0, N(C4, 1, 0x30, 7, 0x48)}, {1, 0, E(7, 0)},
                                                {2, 0, E(Ext, 0x71)}, {3, 0, E(7, 0)}, {4, 0, E(7, 0)},
                                                {5, 0, E(Ext, 0x73)}, {6, 0, E(7, 0)}, {7, 0, E(7, 0)},
                                                {8, 0, E(0, 0)}, {10, 0, E(0xA, 0x01)}})});
  // Vibrato continued on a row's tick 0, and a vibrato row followed by a plain one.
  list.push_back({"vibrato-tick-zero", Make(1, 8, {{0, 0, N(C4, 1, 0, Vibrato, 0x38)}, {1, 0, E(Vibrato, 0)},
                                                   {2, 0, E(Vibrato, 0)}, {3, 0, E(0, 0)}, {4, 0, E(0, 0, 0xB8)},
                                                   {5, 0, E(0, 0)}})});
  // Speed 1: effects that act on later ticks only never store their memories.
  {
    XmModule m = Make(1, 24, {{0, 0, N(C4, 1, 0, PortaUp, 0x20)}, {1, 0, E(PortaUp, 0)}, {2, 0, E(PortaUp, 0)},
                              {3, 0, E(Speed, 3)}, {4, 0, E(PortaUp, 0)}, {5, 0, E(PortaUp, 0)}}, 1);
    list.push_back({"speed-one-memories", m});
  }
  // A centred voice by the square-root pan law, then one on the left.
  list.push_back({"pan-law", Make(1, 8, {{0, 0, N(C4, 1)}, {4, 0, N(C4, 2)}})});
  return list;
}

XmModule RuleModuleNamed(const std::string& name) {
  for (RuleModule& r : RuleModules())
    if (r.name == name) return r.module;
  return XmModule{};
}
