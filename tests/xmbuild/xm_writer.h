// Builds XM module files in memory (for the tests, the benchmarks, the fuzz seeds and the media
// generator's show module), and a stream over them for the player to load.
//
// A module is described by plain records with the usual defaults; XmWrite lays it out as the file
// format does (header, patterns, instruments with their sample headers and delta-coded data).
// Every "declared" field, when set, overrides what the writer would store, so tests can make
// malformed files without hand-assembling bytes. A version below 0x0104 lays the file out as
// FastTracker 2.00 to 2.03 did: every instrument and sample header, then the patterns, then the
// data of every sample; 0x0102 also writes a pattern's rows in one byte (rows - 1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/song.h"

constexpr uint8_t XmKeyOff = 97;

struct XmCell {
  uint8_t note = 0;  // 1..96, XmKeyOff, anything for malformed files
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

// How a pattern's cells are written: packed (a flag byte, then only the non-zero fields), every
// cell in the five-byte form, the shorter of the two for each cell (the five-byte form for a cell
// of five fields), or no data at all (packed size 0).
enum class XmPacking { Packed, Unpacked, Shortest, Empty };

struct XmPattern {
  uint16_t rowCount = 64;
  XmPacking packing = XmPacking::Packed;
  std::vector<XmCell> cells;  // rowCount x channelCount, row after row; grown by XmSetCell
  int32_t declaredPackedSize = -1;  // >= 0: stored instead of the real packed size
  std::vector<uint8_t> rawData;     // non-empty: written instead of the packed cells
  // >= 0: stored instead of 9 (8 in 0x0102); padded to if larger, the fields cut if smaller.
  int64_t declaredHeaderSize = -1;
};

struct XmEnvelope {
  std::vector<EnvelopePoint> points;
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;               // EnvelopeFlag* bits
  int32_t declaredPointCount = -1;  // >= 0: stored instead of points.size()
};

// Sample loop types: the low two bits of the type byte.
enum : uint8_t { XmLoopNone = 0, XmLoopForward = 1, XmLoopPingPong = 2 };

struct XmSample {
  std::vector<int32_t> values;  // sample values, written delta-coded; 8-bit samples keep the low byte
  bool sixteenBit = false;
  uint8_t loopType = XmLoopNone;
  uint32_t loopStart = 0;   // in samples
  uint32_t loopLength = 0;  // in samples
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  std::string name;
  int64_t declaredLengthBytes = -1;     // >= 0: stored instead of the data's length in bytes
  int64_t declaredLoopStartBytes = -1;  // >= 0: stored instead of loopStart in bytes
  int64_t declaredLoopLengthBytes = -1;
  std::vector<uint8_t> rawData;  // non-empty: written instead of the coded values
  uint8_t reserved = 0;          // the header's byte after the relative note (0xAD: ADPCM-packed rawData)
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;
  uint8_t sampleMap[96] = {};
  XmEnvelope volumeEnvelope;
  XmEnvelope panningEnvelope;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;  // as stored in the file
  // >= 0: stored instead of 263 (29 without samples); padded to if larger (up to 64 KiB), cut if smaller.
  int64_t declaredHeaderSize = -1;
  int32_t declaredSampleCount = -1;  // >= 0: stored instead of samples.size()
  int64_t declaredSampleHeaderSize = -1;  // >= 0: stored instead of 40 (the headers stay 40 bytes)
};

struct XmModule {
  std::string name = "test module";
  std::string trackerName = "quorvask tests";
  uint16_t version = 0x0104;  // below 0x0104: the older layout (see the top of this file)
  uint16_t channelCount = 4;
  uint16_t restartPosition = 0;
  uint16_t flags = SongFlagLinear;
  uint16_t defaultSpeed = 6;
  uint16_t defaultBpm = 125;
  std::vector<uint8_t> orders = {0};  // written padded to 256 entries
  std::vector<XmPattern> patterns = {XmPattern{}};
  std::vector<XmInstrument> instruments;
  int32_t declaredSongLength = -1;       // >= 0: stored instead of orders.size()
  int32_t declaredPatternCount = -1;     // >= 0: stored instead of patterns.size()
  int32_t declaredInstrumentCount = -1;  // >= 0: stored instead of instruments.size()
  int64_t declaredHeaderSize = -1;       // >= 0: stored instead of 276
  std::string signature = "Extended Module: ";
};

// Sets one cell of a pattern of a module with `channelCount` channels.
void XmSetCell(XmPattern* pattern, int32_t channelCount, int32_t row, int32_t channel, const XmCell& cell);

// One instrument of one sample, every note mapped to it.
XmInstrument XmSimpleInstrument(const XmSample& sample);

// The module as a file.
std::vector<uint8_t> XmWrite(const XmModule& module);

// Installs stream callbacks that read a std::vector<uint8_t> given by address as SongLoad's name.
void XmInstallStream();
// Streams opened through those callbacks and not yet closed.
extern int32_t XmOpenStreams;

// XmInstallStream, then SongLoad(&bytes, sampleLoader).
Song* XmLoad(const std::vector<uint8_t>& bytes, SampleLoader sampleLoader = nullptr);
