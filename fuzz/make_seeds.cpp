// Writes the fuzzers' seed corpora: small modules from the tests' XM writer that between them use
// every effect, volume-column command, loop kind, sample width and envelope feature, modules that
// once showed a fault of the player, and programs for the mixer target.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/mixer_program.h"
#include "tests/xmbuild/xm_writer.h"

namespace {

XmSample Wave(int32_t length, bool sixteenBit, uint8_t loopType, uint32_t loopStart, uint32_t loopLength) {
  XmSample s;
  s.sixteenBit = sixteenBit;
  int32_t amplitude = sixteenBit ? 20000 : 90;
  for (int32_t k = 0; k < length; k++) s.values.push_back((k % 16 < 8 ? 1 : -1) * amplitude * (k % 8) / 8);
  s.loopType = loopType;
  s.loopStart = loopStart;
  s.loopLength = loopLength;
  return s;
}

XmInstrument EnvelopedInstrument(uint8_t vibratoType) {
  XmInstrument in;
  in.samples = {Wave(48, false, 1, 8, 32), Wave(40, true, 2, 4, 30)};
  for (int n = 0; n < 96; n++) in.sampleMap[n] = n % 2;
  in.volumeEnvelope.points = {{0, 0}, {4, 64}, {10, 40}, {20, 50}, {40, 0}};
  in.volumeEnvelope.type = EnvelopeFlagOn | EnvelopeFlagSustain | EnvelopeFlagLoop;
  in.volumeEnvelope.sustain = 2;
  in.volumeEnvelope.loopStart = 2;
  in.volumeEnvelope.loopEnd = 3;
  in.panningEnvelope.points = {{0, 32}, {6, 0}, {12, 64}};
  in.panningEnvelope.type = EnvelopeFlagOn | EnvelopeFlagLoop;
  in.panningEnvelope.loopStart = 0;
  in.panningEnvelope.loopEnd = 2;
  in.vibratoType = vibratoType;
  in.vibratoSweep = 4;
  in.vibratoDepth = 8;
  in.vibratoRate = 20;
  in.fadeout = 800;
  return in;
}

// Every effect number with a few parameters, one per row, over the channels.
XmModule EffectsModule(uint16_t flags) {
  XmModule m;
  m.channelCount = 4;
  m.flags = flags;
  m.orders = {0, 1};
  m.restartPosition = 1;
  m.patterns.resize(2);
  m.instruments = {EnvelopedInstrument(0), XmSimpleInstrument(Wave(64, false, 0, 0, 0))};
  const uint8_t parameters[] = {0x00, 0x37, 0xF1, 0x1F};
  int32_t row = 0;
  for (uint8_t effect = 0; effect <= 35; effect++) {
    XmPattern& p = m.patterns[effect < 18 ? 0 : 1];
    uint8_t parameter = parameters[effect % 4];
    if (effect == 11) parameter = 1;     // jump to order 1
    if (effect == 13) parameter = 0x16;  // break to row 16
    XmSetCell(&p, 4, row % 64, effect % 4, {uint8_t(1 + (effect * 7) % 96), uint8_t(1 + effect % 2), 0, effect, parameter});
    row += 3;
  }
  for (int32_t r = 0; r < 64; r++) {
    uint8_t volume = static_cast<uint8_t>(0x10 + r * 15 / 4);
    XmSetCell(&m.patterns[1], 4, r, 3, {uint8_t(r % 8 == 0 ? 97 : 40), 1, volume, 0, 0});
  }
  for (int e = 0; e < 16; e++) XmSetCell(&m.patterns[0], 4, 2 + e * 3, 2, {50, 2, 0, 14, uint8_t(e << 4 | 2)});
  return m;
}

XmModule LoopsModule() {
  XmModule m;
  m.channelCount = 3;
  m.defaultSpeed = 3;
  m.defaultBpm = 180;
  m.orders = {0};
  m.patterns[0].rowCount = 16;
  m.patterns[0].packing = XmPacking::Unpacked;
  XmInstrument in;
  in.samples = {Wave(600, false, 1, 20, 560), Wave(600, false, 3, 10, 500), Wave(640, true, 1, 0, 640),
                Wave(640, true, 2, 32, 320), Wave(300, false, 0, 0, 0)};
  for (int n = 0; n < 96; n++) in.sampleMap[n] = n % 5;
  m.instruments = {in};
  // Plain notes, sample offsets inside and past the sample, and tone portamento.
  const uint8_t effects[4][2] = {{0, 0}, {9, 2}, {3, 8}, {9, 9}};
  for (int r = 0; r < 16; r++) {
    XmSetCell(&m.patterns[0], 3, r, r % 3, {uint8_t(30 + r * 3), 1, 0, effects[r % 4][0], effects[r % 4][1]});
  }
  return m;
}

XmModule VibratoTypesModule() {
  XmModule m;
  m.channelCount = 2;
  m.orders = {0, 0};
  m.patterns[0].rowCount = 8;
  for (uint8_t t = 0; t < 4; t++) m.instruments.push_back(EnvelopedInstrument(t));
  for (int r = 0; r < 8; r++) XmSetCell(&m.patterns[0], 2, r, r % 2, {uint8_t(48 + r), uint8_t(1 + r % 4), 0, 20, 0});
  return m;
}

XmModule SmallModule() {
  XmModule m;
  m.channelCount = 1;
  m.patterns[0].rowCount = 1;
  return m;
}

XmModule WideModule() {
  XmModule m;
  m.channelCount = 32;
  m.orders = {0, 2};
  m.patterns.resize(1);
  m.patterns[0].rowCount = 4;
  m.instruments = {XmSimpleInstrument(Wave(16, false, 1, 0, 16))};
  for (int c = 0; c < 32; c++) XmSetCell(&m.patterns[0], 32, c % 4, c, {uint8_t(1 + c * 3), 1, 0x40, 8, uint8_t(c * 8)});
  return m;
}

// Files as other writers lay them out.

// The layouts of FastTracker 2.00 to 2.03: instrument headers first, sample data after the patterns.
XmModule OlderLayoutModule(XmModule m, uint16_t version) {
  m.version = version;
  return m;
}

// ModPlug's ADPCM samples (one looped, one of an odd length), and an instrument
// of 18 sample headers, two of which no note reaches.
XmModule AdpcmAndManySamplesModule() {
  XmModule m;
  m.channelCount = 2;
  m.patterns[0].rowCount = 8;
  XmSample packed;
  for (int i = 0; i < 16; i++) packed.rawData.push_back(static_cast<uint8_t>(i < 8 ? i * 3 : (8 - i) * 5));
  for (int i = 0; i < 100; i++) packed.rawData.push_back(static_cast<uint8_t>(i * 37));
  packed.reserved = 0xAD;
  packed.declaredLengthBytes = 200;
  packed.loopType = 1;
  packed.loopStart = 50;
  packed.loopLength = 120;
  XmInstrument adpcm = XmSimpleInstrument(packed);
  XmSample odd = packed;
  odd.declaredLengthBytes = 199;
  odd.loopType = 0;
  adpcm.samples.push_back(odd);
  for (int n = 0; n < 96; n++) adpcm.sampleMap[n] = n % 2;
  XmInstrument many;
  for (int j = 0; j < 18; j++) many.samples.push_back(Wave(20 + j, j % 3 == 0, uint8_t(j % 3), 2, 10));
  many.samples[17].reserved = 0xAD;
  for (int n = 0; n < 96; n++) many.sampleMap[n] = n % 18;
  m.instruments = {adpcm, many};
  for (int r = 0; r < 8; r++) XmSetCell(&m.patterns[0], 2, r, r % 2, {uint8_t(40 + r), uint8_t(1 + r % 2), 0, 0, 0});
  return m;
}

// Header sizes other than the usual, packed sizes that disagree with the cells, notes above the key-off.
XmModule OddSizesModule() {
  XmModule m;
  m.channelCount = 2;
  m.orders = {0, 1, 2};
  m.patterns.resize(3);
  m.patterns[0].rowCount = 4;
  m.patterns[0].declaredHeaderSize = 14;
  m.patterns[0].packing = XmPacking::Unpacked;
  XmSetCell(&m.patterns[0], 2, 0, 0, {98, 1, 0x30, 0, 0});
  XmSetCell(&m.patterns[0], 2, 1, 1, {127, 2, 0, 12, 0x20});
  m.patterns[1].rowCount = 4;
  m.patterns[1].rawData = {0x81, 49, 0x83, 200, 2, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 60, 0x9F, 1, 2, 3, 4, 5};
  m.patterns[2].rowCount = 2;
  m.patterns[2].rawData = {0x81, 255, 0x82};
  XmInstrument cut = XmSimpleInstrument(Wave(40, false, 1, 0, 40));
  cut.declaredHeaderSize = 33;
  cut.declaredSampleHeaderSize = 0;
  XmInstrument longer = XmSimpleInstrument(Wave(40, true, 2, 8, 16));
  longer.declaredHeaderSize = 300;
  longer.declaredSampleHeaderSize = 64;
  m.instruments = {cut, longer};
  return m;
}

// Modules that showed faults of the player once.

// A volume envelope whose first point lies far after the position L sets.
XmModule EnvelopeBeforeFirstPointModule() {
  XmModule m;
  m.channelCount = 1;
  m.patterns[0].rowCount = 16;
  XmInstrument in = XmSimpleInstrument(Wave(200, false, 1, 0, 200));
  in.volumeEnvelope.points = {{1000, 0}, {1001, 64}};
  in.volumeEnvelope.type = EnvelopeFlagOn;
  m.instruments = {in};
  XmSetCell(&m.patterns[0], 1, 0, 0, {49, 1, 0, 21, 0x00});
  XmSetCell(&m.patterns[0], 1, 8, 0, {0, 0, 0, 21, 0x05});
  return m;
}

// Fine slides up on every row push the period far below any note, to the top frequency, over a
// long one-shot sample and over a ping-pong loop of one frame.
XmModule ExtremeStepModule() {
  XmModule m;
  m.channelCount = 3;
  m.defaultSpeed = 1;
  m.patterns[0].rowCount = 256;
  XmInstrument in;
  in.samples = {Wave(30000, false, 0, 0, 0), Wave(64, true, 2, 63, 1)};
  for (int n = 0; n < 96; n++) in.sampleMap[n] = n < 48 ? 0 : 1;
  m.instruments = {in};
  XmSetCell(&m.patterns[0], 3, 0, 0, {40, 1, 0, 0, 0});
  XmSetCell(&m.patterns[0], 3, 0, 1, {60, 1, 0, 0, 0});
  for (int r = 0; r < 256; r++) {
    XmSetCell(&m.patterns[0], 3, r, 2, {0, 0, 0, 14, 0x1F});
    if (r > 0) {
      XmSetCell(&m.patterns[0], 3, r, 0, {0, 0, 0, 14, 0x1F});
      XmSetCell(&m.patterns[0], 3, r, 1, {0, 0, 0, 33, 0x1F});
    }
  }
  XmSetCell(&m.patterns[0], 3, 0, 2, {50, 1, 0, 14, 0x1F});
  return m;
}

// Portamento down at full speed on every tick of every row, and fine slides down.
XmModule EndlessSlideDownModule() {
  XmModule m;
  m.channelCount = 3;
  m.defaultSpeed = 31;
  m.patterns[0].rowCount = 64;
  m.instruments = {XmSimpleInstrument(Wave(64, false, 1, 0, 64))};
  for (int r = 0; r < 64; r++) {
    XmSetCell(&m.patterns[0], 3, r, 0, {uint8_t(r == 0 ? 49 : 0), uint8_t(r == 0 ? 1 : 0), 0, 2, 0xFF});
    XmSetCell(&m.patterns[0], 3, r, 1, {uint8_t(r == 0 ? 49 : 0), uint8_t(r == 0 ? 1 : 0), 0, 14, 0x2F});
    XmSetCell(&m.patterns[0], 3, r, 2, {uint8_t(r == 0 ? 49 : 0), uint8_t(r == 0 ? 1 : 0), 0, 33, 0x2F});
  }
  return m;
}

// Sample offsets past the end of the sample on rows with and without a note.
XmModule OffsetPastEndModule() {
  XmModule m;
  m.channelCount = 2;
  m.patterns[0].rowCount = 8;
  m.instruments = {XmSimpleInstrument(Wave(600, false, 2, 100, 400))};
  XmSetCell(&m.patterns[0], 2, 0, 0, {49, 1, 0, 0, 0});
  XmSetCell(&m.patterns[0], 2, 2, 0, {0, 0, 0, 9, 0x10});
  XmSetCell(&m.patterns[0], 2, 4, 0, {0, 0, 0, 9, 0x01});
  XmSetCell(&m.patterns[0], 2, 5, 1, {52, 1, 0, 9, 0x20});
  return m;
}

// A drum with a one-point envelope and no fadeout, released two rows after every hit.
XmModule OnePointDrumModule() {
  XmModule m;
  m.channelCount = 1;
  m.patterns[0].rowCount = 16;
  XmInstrument in = XmSimpleInstrument(Wave(3000, false, 0, 0, 0));
  in.volumeEnvelope.points = {{0, 64}};
  in.volumeEnvelope.type = EnvelopeFlagOn;
  in.panningEnvelope.points = {{0, 8}};
  in.panningEnvelope.type = EnvelopeFlagOn;
  m.instruments = {in};
  for (int r = 0; r < 16; r += 4) {
    XmSetCell(&m.patterns[0], 1, r, 0, {37, 1, 0, 0, 0});
    XmSetCell(&m.patterns[0], 1, r + 2, 0, {97, 0, 0, 0, 0});
  }
  return m;
}

// Programs for the mixer target, in the layout of fuzz/mixer_program.h.
struct MixerProgram {
  std::vector<uint8_t> bytes;
  MixerProgram& Put(uint32_t value, int count) {
    for (int i = 0; i < count; i++) bytes.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  // kind: 0 no loop, 1 forward, 2 ping-pong; long adds 2^24 frames to the length.
  MixerProgram& Sample(int kind, bool isLong, uint16_t length, uint32_t loopStart, uint32_t loopLength) {
    return Put(uint32_t(kind | (isLong ? 4 : 0)), 1).Put(length, 2).Put(loopStart, 4).Put(loopLength, 4).Put(7, 1);
  }
  MixerProgram& Trigger(int channel, int sample, uint32_t offset) {
    return Put(MixerOpTrigger, 1).Put(channel, 1).Put(sample, 1).Put(offset, 4);
  }
  MixerProgram& Volume(int channel, int volume) {
    return Put(MixerOpVolume, 1).Put(channel, 1).Put(volume, 1).Put(64, 1).Put(65535, 2).Put(64, 1);
  }
  MixerProgram& Panning(int channel, int panning) {
    return Put(MixerOpPanning, 1).Put(channel, 1).Put(panning, 1).Put(32, 1);
  }
  MixerProgram& Period(int channel, int32_t period, bool linear) {
    return Put(MixerOpFrequency, 1).Put(channel, 1).Put(uint32_t(period), 4).Put(0, 2).Put(linear ? 1 : 0, 1);
  }
  MixerProgram& Restart(int channel) { return Put(MixerOpRestart, 1).Put(channel, 1); }
  MixerProgram& Mix(int frames) { return Put(MixerOpMix, 1).Put(0, 1).Put(uint32_t(frames - 1), 2); }
};

std::vector<uint8_t> MixerLongSampleAtTopStep() {
  MixerProgram p;
  p.Put(0, 1).Put(3, 1);  // 1000 Hz, four samples
  p.Sample(0, true, 1003, 0, 0).Sample(1, true, 500, 1000, 0xFFFFFFFF).Sample(2, true, 7, 3, 0xFFFFFFFF);
  p.Sample(2, true, 1003, 0xFFFFFFFF, 0);  // a ping-pong loop of the last frame
  for (int k = 0; k < 4; k++) p.Trigger(k, k, k == 3 ? 0xFFFFFFFF : 0).Period(k, -(1 << 30), true);
  return p.Mix(20).Mix(2048).Restart(2).Mix(100).bytes;
}

std::vector<uint8_t> MixerRampsAndDirections() {
  MixerProgram p;
  p.Put(3, 1).Put(2, 1);  // 44100 Hz, three samples
  p.Sample(2, false, 900, 300, 200).Sample(1, false, 64, 0, 1).Sample(0, false, 1, 0, 0);
  p.Trigger(0, 0, 400).Period(0, 3000, true).Mix(7).Volume(0, 20).Mix(300).Panning(0, 0).Mix(100);
  p.Trigger(0, 1, 0).Period(0, 9000, false).Mix(50).Trigger(0, 0, 0).Mix(129);
  p.Trigger(5, 2, 0).Period(5, 1, false).Mix(3).Restart(0).Mix(2048).Trigger(7, 3, 0).Mix(1);
  return p.bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIRECTORY (modules go to DIRECTORY/xm, mixer programs to DIRECTORY/mixer)\n");
    return 2;
  }
  const std::string xmDir = std::string(argv[1]) + "/xm", mixerDir = std::string(argv[1]) + "/mixer";
  mkdir(argv[1], 0755);
  mkdir(xmDir.c_str(), 0755);
  mkdir(mixerDir.c_str(), 0755);
  const struct {
    const char* name;
    XmModule module;
  } seeds[] = {
      {"effects_linear", EffectsModule(SongFlagLinear)},
      {"effects_amiga", EffectsModule(0)},
      {"loops", LoopsModule()},
      {"vibrato_types", VibratoTypesModule()},
      {"small", SmallModule()},
      {"wide", WideModule()},
      {"envelope_before_first_point", EnvelopeBeforeFirstPointModule()},
      {"extreme_step", ExtremeStepModule()},
      {"endless_slide_down", EndlessSlideDownModule()},
      {"offset_past_end", OffsetPastEndModule()},
      {"one_point_drum", OnePointDrumModule()},
      {"layout_102", OlderLayoutModule(EffectsModule(SongFlagLinear), 0x0102)},
      {"layout_103", OlderLayoutModule(LoopsModule(), 0x0103)},
      {"adpcm_and_many_samples", AdpcmAndManySamplesModule()},
      {"odd_sizes", OddSizesModule()},
  };
  for (const auto& seed : seeds) {
    std::vector<uint8_t> bytes = XmWrite(seed.module);
    // A seed the loader refuses would teach the fuzzer nothing.
    Song* song = XmLoad(bytes);
    if (!song) {
      fprintf(stderr, "seed %s does not load\n", seed.name);
      return 1;
    }
    SongFree(song);
    if (!WriteFile(xmDir + "/seed_" + seed.name + ".xm", bytes)) return 1;
  }
  if (!WriteFile(mixerDir + "/seed_long_sample_top_step", MixerLongSampleAtTopStep()) ||
      !WriteFile(mixerDir + "/seed_ramps_and_directions", MixerRampsAndDirections())) {
    return 1;
  }
  return 0;
}
