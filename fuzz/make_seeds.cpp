// Writes the loader fuzzer's seed corpus: small modules from the tests' XM writer that between them
// use every effect, volume-column command, loop kind, sample width and envelope feature.
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const struct {
    const char* name;
    XmModule module;
  } seeds[] = {
      {"effects_linear", EffectsModule(SongFlagLinear)}, {"effects_amiga", EffectsModule(0)},
      {"loops", LoopsModule()},                          {"vibrato_types", VibratoTypesModule()},
      {"small", SmallModule()},                          {"wide", WideModule()},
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
    std::string path = std::string(argv[1]) + "/seed_" + seed.name + ".xm";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
