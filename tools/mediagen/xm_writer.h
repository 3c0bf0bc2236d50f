// In-memory description of an Extended Module (XM 1.04) and its serialisation.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mediagen/bytes.h"

// One pattern cell as stored in the file: note 1..96 (1 = C-0), 97 key-off, 0 none.
struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

constexpr uint8_t XmKeyOff = 97;

struct XmPattern {
  int rows = 64;
  int channels = 0;
  std::vector<XmCell> cells;  // row after row
  XmCell& At(int row, int channel) { return cells[size_t(row) * channels + channel]; }
};

struct XmEnvelopePoint {
  uint16_t x;
  uint16_t y;
};

// Envelope type bits as in the file.
constexpr uint8_t XmEnvOn = 1, XmEnvSustain = 2, XmEnvLoop = 4;
// Sample type bits as in the file.
constexpr uint8_t XmLoopNone = 0, XmLoopForward = 1, XmLoopPingPong = 2, XmSample16 = 0x10;

struct XmSample {
  std::string name;
  std::vector<int16_t> data;  // always 16-bit here; 8-bit samples are reduced on writing
  bool eightBit = false;
  uint8_t loopType = XmLoopNone;
  uint32_t loopStart = 0;   // in samples
  uint32_t loopLength = 0;  // in samples
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;  // 0 or 1 here; the format allows up to 16
  std::vector<XmEnvelopePoint> volumeEnvelope, panningEnvelope;
  uint8_t volumeType = 0, panningType = 0;
  uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0;
  uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 0;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
};

struct XmModule {
  std::string name;
  int channels = 24;
  bool linearFrequencies = true;
  int speed = 4;
  int bpm = 125;
  int restartPosition = 0;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// The module as an XM 1.04 file: packed patterns, delta-coded sample data.
Bytes XmWrite(const XmModule& module);
