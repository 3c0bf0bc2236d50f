// The XM loader: reads a module through the stream callbacks into a Song, treating the file as untrusted.
#include "player/song.h"

#include <cstdint>
#include <cstring>

#include "player/heap.h"
#include "player/module_stream.h"
#include "player/output.h"
#include "player/replay.h"

namespace {

// Limits on what a module may hold; see SongReadXm for which are refused and which are clamped.
constexpr int32_t MaxChannels = 32;      // the engine's channel and voice tables
constexpr int32_t MaxSongLength = 256;
constexpr int32_t MaxPatterns = 256;     // the order table holds bytes: later patterns can never play
constexpr int32_t MaxInstruments = 128;  // cells hold 1..128: later instruments can never play
constexpr int32_t MaxRows = 1024;        // the most rows any XM tracker writes
constexpr int32_t EmptyPatternRows = 64;
constexpr int32_t SampleHeaderBytes = 40;  // whatever the instrument header says: trackers write odd values there
constexpr int32_t DefaultBpm = 125;
constexpr int32_t MaxBpm = 255;
// Files older than 1.04 (FastTracker 2.00 to 2.03) store every instrument and sample header first,
// then the patterns, then the data of every sample; 1.02 also writes a pattern's rows in one byte.
constexpr uint16_t PatternsFirstVersion = 0x0104;
constexpr uint16_t ShortPatternHeaderVersion = 0x0102;
// A sample header's reserved byte with this value marks ModPlug's 4-bit ADPCM: a table of 16 deltas,
// then two indexes into it a byte, low nibble first.
constexpr uint8_t AdpcmMark = 0xAD;
constexpr int32_t AdpcmTableBytes = 16;

// One pattern's packed cells (the packed size is 16 bits), or a piece of ADPCM data.
constexpr int32_t ScratchBytes = 65536;

// Buffered reading over a ModuleFile. The stream's size is learnt once, so bytes past the end
// read as zero without asking the stream, and a declared size can be checked against what is left.
struct XmReader {
  ModuleFile* file;
  int64_t size;         // bytes in the stream
  int64_t position;     // logical read position, 0..size
  int64_t bufferStart;  // stream position of buffer[0]
  int32_t bufferCount;  // valid bytes in buffer
  uint8_t buffer[4096];
  uint8_t scratch[ScratchBytes];
  // What the sample headers say of each instrument's data that its records do not hold, kept until
  // the data is read (in files older than 1.04 that is after the patterns).
  bool adpcm[MaxInstruments][InstrumentSampleMax];
  int64_t unreachableBytes[MaxInstruments];  // data of the samples past the 16th, skipped
};

void ReaderInit(XmReader* r, ModuleFile* file) {
  r->file = file;
  ModuleFileSeek(file, 0, SeekFromEnd);
  int32_t end = ModuleFileTell(file);
  r->size = end > 0 ? end : 0;
  r->position = 0;
  r->bufferStart = 0;
  r->bufferCount = 0;
}

int64_t ReaderLeft(const XmReader* r) { return r->size - r->position; }

// Seeks to an absolute position; positions outside the stream are taken as its start or end.
void ReaderSeek(XmReader* r, int64_t position) {
  if (position < 0) position = 0;
  if (position > r->size) position = r->size;
  r->position = position;
}

void ReaderSkip(XmReader* r, int64_t count) { ReaderSeek(r, r->position + count); }

// Reads straight from the stream at the logical position.
void ReaderFetch(XmReader* r, uint8_t* destination, int32_t count) {
  ModuleFileSeek(r->file, static_cast<int32_t>(r->position), SeekFromStart);
  ModuleFileRead(destination, count, r->file);
}

// Copies up to count bytes; bytes past the end of the stream leave the destination untouched.
void ReaderRead(XmReader* r, void* destination, int64_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (count > ReaderLeft(r)) count = ReaderLeft(r);
  while (count > 0) {
    int64_t offset = r->position - r->bufferStart;
    if (offset >= 0 && offset < r->bufferCount) {
      int64_t n = r->bufferCount - offset;
      if (n > count) n = count;
      memcpy(out, r->buffer + offset, static_cast<size_t>(n));
      out += n;
      count -= n;
      r->position += n;
    } else if (count >= int64_t(sizeof(r->buffer))) {
      int32_t n = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
      ReaderFetch(r, out, n);
      out += n;
      count -= n;
      r->position += n;
    } else {
      int64_t n = ReaderLeft(r);
      if (n > int64_t(sizeof(r->buffer))) n = sizeof(r->buffer);
      r->bufferStart = r->position;
      r->bufferCount = static_cast<int32_t>(n);
      ReaderFetch(r, r->buffer, r->bufferCount);
    }
  }
}

uint16_t ReadU16(XmReader* r) {
  uint8_t b[2] = {};
  ReaderRead(r, b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ReadU32(XmReader* r) {
  uint8_t b[4] = {};
  ReaderRead(r, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t U16At(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t U32At(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads a header that starts with its own 32-bit size: its fields into `fields` (zero where the
// stated size is shorter than them), then on to where the stated size says the header ends.
// A size below 4 is taken as the size field alone.
void ReadSizedHeader(XmReader* r, uint8_t* fields, int32_t fieldBytes) {
  int64_t start = r->position;
  int64_t size = ReadU32(r);
  if (size < 4) size = 4;
  memset(fields, 0, static_cast<size_t>(fieldBytes));
  ReaderRead(r, fields, size - 4 < fieldBytes ? size - 4 : fieldBytes);
  ReaderSeek(r, start + size);
}

// Unpacks a pattern's packed bytes into rows x `fileChannels` cells, keeping the first
// `keptChannels` of each row. Past the end of the bytes every field reads as 0. Notes above the
// key-off are no note, as FastTracker 2 plays them; instruments above 128 are none.
void UnpackCells(const uint8_t* data, int32_t size, PatternCell* cells, int32_t rows, int32_t fileChannels,
                 int32_t keptChannels) {
  int32_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  for (int32_t row = 0; row < rows; row++) {
    for (int32_t channel = 0; channel < fileChannels; channel++) {
      if (at >= size) return;
      PatternCell c = {};
      uint8_t b = next();
      if (b & 0x80) {
        if (b & 0x01) c.note = next();
        if (b & 0x02) c.instrument = next();
        if (b & 0x04) c.volume = next();
        if (b & 0x08) c.effect = next();
        if (b & 0x10) c.parameter = next();
      } else {
        c.note = b;
        c.instrument = next();
        c.volume = next();
        c.effect = next();
        c.parameter = next();
      }
      if (c.note == NoteMax + 1) {
        c.note = NoteKeyOff;
      } else if (c.note > NoteMax) {
        c.note = 0;
      }
      if (c.instrument > MaxInstruments) c.instrument = 0;
      if (channel < keptChannels) cells[row * keptChannels + channel] = c;
    }
  }
}

void DecodePoints(const uint8_t* bytes, EnvelopePoint* points) {
  for (int32_t i = 0; i < EnvelopePointMax; i++) {
    points[i].x = U16At(bytes + 4 * i);
    points[i].y = U16At(bytes + 4 * i + 2);
  }
}

// Keeps an envelope within what the replay engine can step: values up to 64, ticks that never
// go back (a tick below its predecessor would never be reached), and sustain and loop points
// that exist (otherwise that feature is switched off).
void EnvelopeSanitize(EnvelopePoint* points, uint8_t count, uint8_t* type, uint8_t sustain, uint8_t loopStart,
                      uint8_t loopEnd) {
  for (int32_t i = 0; i < count; i++) {
    if (points[i].y > 64) points[i].y = 64;
    if (i > 0 && points[i].x < points[i - 1].x) points[i].x = points[i - 1].x;
  }
  if (sustain >= count) *type &= ~EnvelopeFlagSustain;
  if (loopStart >= count || loopEnd >= count) *type &= ~EnvelopeFlagLoop;
}

// Allocates `count` x `size` zero bytes, or null when the total does not fit a size_t.
void* AllocZeroed(uint64_t count, uint64_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return PlayerCalloc(static_cast<size_t>(count), static_cast<size_t>(size));
}

// Bytes a sample's data takes in the file; `length` in samples.
int64_t StoredBytes(uint32_t length, uint8_t bits, bool adpcm) {
  if (adpcm) return (int64_t(length) + 1) / 2 + AdpcmTableBytes;
  return int64_t(length) * bits / 8;
}

// Reads one 40-byte sample header into `s` (lengths in samples, loops as stated); true when the
// data is ADPCM-packed.
bool ReadSampleHeader(XmReader* r, Sample* s) {
  uint8_t h[SampleHeaderBytes] = {};
  ReaderRead(r, h, sizeof(h));
  s->length = U32At(h);
  s->loopStart = U32At(h + 4);
  s->loopLength = U32At(h + 8);
  s->volume = h[12];
  s->finetune = static_cast<int8_t>(h[13]);
  uint8_t type = h[14];
  s->panning = h[15];
  s->relativeNote = static_cast<int8_t>(h[16]);
  s->loopMode = LoopModeNone;
  s->bits = 8;
  if (type & 0x01) s->loopMode = LoopModeForward;
  if (type & 0x02) s->loopMode = LoopModePingPong;
  if (type & 0x10) s->bits = 16;
  if (s->loopMode == LoopModeNone) {
    s->loopStart = 0;
    s->loopLength = s->length;
  }
  if (s->bits == 16) {
    s->length /= 2;
    s->loopStart /= 2;
    s->loopLength /= 2;
  }
  if (s->volume > 64) s->volume = 64;
  // ModPlug packs only 8-bit samples.
  return h[17] == AdpcmMark && s->bits == 8;
}

// Reads the sample headers of one instrument. A note reaches only the first 16 samples; the headers
// of any more are read for the size of their data, which is skipped.
bool ReadSampleHeaders(XmReader* r, Instrument* instrument, int32_t index, int32_t count) {
  r->unreachableBytes[index] = 0;
  for (int32_t j = 0; j < count; j++) {
    if (j >= InstrumentSampleMax) {
      if (ReaderLeft(r) == 0) break;  // the rest read as empty samples
      Sample unreachable = {};
      bool adpcm = ReadSampleHeader(r, &unreachable);
      r->unreachableBytes[index] += StoredBytes(unreachable.length, unreachable.bits, adpcm);
      continue;
    }
    Sample* s = static_cast<Sample*>(PlayerCalloc(1, sizeof(Sample)));
    if (!s) return false;
    instrument->samples[j] = s;
    instrument->sampleCount = j + 1;
    r->adpcm[index][j] = ReadSampleHeader(r, s);
  }
  for (int32_t j = instrument->sampleCount; j < InstrumentSampleMax; j++) instrument->samples[j] = &EmptySample;
  return true;
}

// Cuts a sample to the data left in the stream and its loop to the sample; a loop of nothing is no loop.
void FitSample(Sample* s, int64_t bytesLeft, bool adpcm) {
  uint64_t available = adpcm ? uint64_t(bytesLeft > AdpcmTableBytes ? bytesLeft - AdpcmTableBytes : 0) * 2
                             : uint64_t(bytesLeft) * 8 / s->bits;
  if (s->length > available) s->length = static_cast<uint32_t>(available);
  if (s->loopStart > s->length) s->loopStart = s->length;
  if (s->loopLength > s->length - s->loopStart) s->loopLength = s->length - s->loopStart;
  if (s->loopLength == 0) {
    s->loopStart = 0;
    s->loopLength = s->length;
    s->loopMode = LoopModeNone;
  }
}

// Decodes ADPCM data into `length` values: each index adds its delta to a running 8-bit value.
void ReadAdpcm(XmReader* r, int16_t* data, uint32_t length) {
  int8_t deltas[AdpcmTableBytes] = {};
  ReaderRead(r, deltas, sizeof(deltas));
  uint8_t value = 0;
  uint32_t k = 0;
  while (k < length) {
    int64_t bytes = (int64_t(length - k) + 1) / 2;
    if (bytes > ScratchBytes) bytes = ScratchBytes;
    ReaderRead(r, r->scratch, bytes);
    for (int64_t i = 0; i < bytes && k < length; i++) {
      uint8_t pair = r->scratch[i];
      for (int32_t half = 0; half < 2 && k < length; half++, k++) {
        value = static_cast<uint8_t>(value + deltas[half ? pair >> 4 : pair & 15]);
        data[k] = static_cast<int16_t>(static_cast<uint16_t>(value << 8));
      }
    }
  }
}

// Reads and decodes the data of every sample of one instrument, which follows all its headers.
bool ReadSampleData(XmReader* r, Song* song, Instrument* instrument, int32_t instrumentIndex) {
  for (int32_t j = 0; j < instrument->sampleCount; j++) {
    Sample* s = instrument->samples[j];
    const bool adpcm = r->adpcm[instrumentIndex][j];
    // A sample is never longer than the data left in the stream, and its loop lies inside it.
    FitSample(s, ReaderLeft(r), adpcm);
    if (s->length == 0) continue;
    int64_t byteCount = int64_t(s->bits) * s->length / 8;
    // One block holds the file's bytes first and the 16-bit values afterwards, plus 16 values of room
    // (the guard sample, and the mixer's 16-value loads from any sample on).
    uint8_t* block = static_cast<uint8_t*>(AllocZeroed((uint64_t(s->length) + SampleRoom) * 2, 1));
    if (!block) return false;
    s->data = reinterpret_cast<int16_t*>(block);
    if (song->sampleLoader) {
      song->sampleLoader(block, static_cast<int32_t>(byteCount), s->bits, instrumentIndex, j);
      ReaderSkip(r, StoredBytes(s->length, s->bits, adpcm));
      if (s->bits == 8) {
        // Widen in place from the end: value k lands on bytes 2k and 2k + 1, at or after byte k.
        for (int64_t k = int64_t(s->length) - 1; k >= 0; k--) {
          s->data[k] = static_cast<int16_t>(static_cast<uint16_t>(block[k] << 8));
        }
      } else {
        for (uint32_t k = 0; k < s->length; k++) {
          s->data[k] = static_cast<int16_t>(static_cast<uint16_t>(block[2 * k] | block[2 * k + 1] << 8));
        }
      }
    } else if (adpcm) {
      ReadAdpcm(r, s->data, s->length);
    } else if (s->bits == 8) {
      // The file's deltas read into the block's second half, then summed and widened in one pass
      // from the front: value k lands on bytes 2k and 2k + 1, at or before delta k's byte.
      uint8_t* deltas = block + s->length;
      ReaderRead(r, deltas, byteCount);
      uint8_t sum = 0;
      for (uint32_t k = 0; k < s->length; k++) {
        sum = static_cast<uint8_t>(sum + deltas[k]);
        s->data[k] = static_cast<int16_t>(static_cast<uint16_t>(sum << 8));
      }
    } else {
      ReaderRead(r, block, byteCount);
      uint16_t sum = 0;
      for (uint32_t k = 0; k < s->length; k++) {
        sum = static_cast<uint16_t>(sum + (block[2 * k] | block[2 * k + 1] << 8));
        s->data[k] = static_cast<int16_t>(sum);
      }
    }
    s->bits = 16;
    // Guard value after the loop end for the mixer's interpolation.
    uint32_t loopEnd = s->loopStart + s->loopLength;
    if (s->loopMode == LoopModeForward) s->data[loopEnd] = s->data[s->loopStart];
    if (s->loopMode == LoopModePingPong) s->data[loopEnd] = s->data[loopEnd - 1];
  }
  ReaderSkip(r, r->unreachableBytes[instrumentIndex]);
  return true;
}

// The instrument header after its size field: name 22, type 1, sample count 2, sample header size 4,
// the sample map 96, two envelopes of 48, the 16 bytes of envelope and vibrato fields, 22 reserved.
constexpr int32_t InstrumentFieldBytes = 22 + 1 + 2 + 4 + 96 + 48 + 48 + 16 + 22;

// Reads one instrument's header and its sample headers (not their data). Instruments from the
// 129th on are read past, never kept: pass a null instrument.
bool ReadInstrumentHeaders(XmReader* r, Instrument* instrument, int32_t index) {
  uint8_t h[InstrumentFieldBytes];
  ReadSizedHeader(r, h, sizeof(h));
  uint16_t count = U16At(h + 23);
  if (!instrument) {
    ReaderSkip(r, int64_t(count) * SampleHeaderBytes);
    return true;
  }
  if (count == 0) {
    for (int32_t j = 0; j < InstrumentSampleMax; j++) instrument->samples[j] = &EmptySample;
    return true;
  }
  const uint8_t* map = h + 29;
  const uint8_t* points = map + SampleMapSize;
  const uint8_t* fields = points + 96;
  memcpy(instrument->sampleMap, map, SampleMapSize);
  DecodePoints(points, instrument->volumePoints);
  DecodePoints(points + 48, instrument->panningPoints);
  instrument->volumePointCount = fields[0];
  instrument->panningPointCount = fields[1];
  instrument->volumeSustain = fields[2];
  instrument->volumeLoopStart = fields[3];
  instrument->volumeLoopEnd = fields[4];
  instrument->panningSustain = fields[5];
  instrument->panningLoopStart = fields[6];
  instrument->panningLoopEnd = fields[7];
  instrument->volumeType = fields[8];
  instrument->panningType = fields[9];
  instrument->vibratoType = fields[10];
  instrument->vibratoSweep = fields[11];
  instrument->vibratoDepth = fields[12];
  instrument->vibratoRate = fields[13];
  instrument->fadeout = static_cast<uint16_t>(U16At(fields + 14) * 2);
  // The points past the 12th are not in the file's arrays: the envelope ends at its 12th.
  if (instrument->volumePointCount > EnvelopePointMax) instrument->volumePointCount = EnvelopePointMax;
  if (instrument->panningPointCount > EnvelopePointMax) instrument->panningPointCount = EnvelopePointMax;
  // An envelope of one point stays on and holds that point's level: MIDI conversions give their
  // drums a one-point envelope and key-offs, and the drums must ring on to their sample's end.
  if (instrument->volumePointCount == 0) instrument->volumeType = 0;
  if (instrument->panningPointCount == 0) instrument->panningType = 0;
  EnvelopeSanitize(instrument->volumePoints, instrument->volumePointCount, &instrument->volumeType,
                   instrument->volumeSustain, instrument->volumeLoopStart, instrument->volumeLoopEnd);
  EnvelopeSanitize(instrument->panningPoints, instrument->panningPointCount, &instrument->panningType,
                   instrument->panningSustain, instrument->panningLoopStart, instrument->panningLoopEnd);
  return ReadSampleHeaders(r, instrument, index, count);
}

// Reads one stored pattern into `pattern` (null: read past it). Its packed size says where the
// next begins; cells it does not hold are empty.
bool ReadPattern(XmReader* r, Song* song, Pattern* pattern, int32_t fileChannels, bool shortHeader) {
  uint8_t h[5];
  ReadSizedHeader(r, h, shortHeader ? 4 : 5);
  int32_t rows = shortHeader ? h[1] + 1 : U16At(h + 1);
  int32_t packedSize = shortHeader ? U16At(h + 2) : U16At(h + 3);
  int64_t dataEnd = r->position + packedSize;
  if (pattern) {
    // A pattern of 0 rows plays as an empty pattern of 64; rows past the most any tracker writes are dropped.
    pattern->rowCount = rows == 0 ? EmptyPatternRows : rows > MaxRows ? MaxRows : rows;
    pattern->cells = static_cast<PatternCell*>(
        AllocZeroed(uint64_t(pattern->rowCount) * song->channelCount, sizeof(PatternCell)));
    if (!pattern->cells) return false;
    int64_t stored = packedSize < ReaderLeft(r) ? packedSize : ReaderLeft(r);
    ReaderRead(r, r->scratch, stored);
    UnpackCells(r->scratch, static_cast<int32_t>(stored), pattern->cells, rows == 0 ? 0 : pattern->rowCount,
                fileChannels, song->channelCount);
  }
  ReaderSeek(r, dataEnd);
  return true;
}

// Reads the stored patterns; those past what the order table can name are read past.
bool ReadPatterns(XmReader* r, Song* song, int32_t storedPatterns, int32_t kept, int32_t fileChannels,
                  bool shortHeader) {
  for (int32_t p = 0; p < storedPatterns; p++) {
    if (!ReadPattern(r, song, p < kept ? &song->patterns[p] : nullptr, fileChannels, shortHeader)) return false;
  }
  // Patterns the order table names but the file does not store: 64 empty rows.
  for (int32_t p = kept; p < song->referencedPatterns; p++) {
    Pattern* pattern = &song->patterns[p];
    pattern->rowCount = EmptyPatternRows;
    pattern->cells = static_cast<PatternCell*>(AllocZeroed(uint64_t(EmptyPatternRows) * song->channelCount,
                                                           sizeof(PatternCell)));
    if (!pattern->cells) return false;
  }
  return true;
}

// Release of everything a song owns, without touching playback.
void SongRelease(Song* song) {
  if (song->instruments) {
    for (int32_t i = 0; i < song->instrumentCount; i++) {
      Instrument* instrument = &song->instruments[i];
      for (int32_t j = 0; j < instrument->sampleCount; j++) {
        Sample* s = instrument->samples[j];
        if (!s || s == &EmptySample) continue;
        PlayerRelease(s->data);
        PlayerRelease(s);
      }
    }
    PlayerRelease(song->instruments);
  }
  if (song->patterns) {
    for (int32_t p = 0; p < song->patternCount; p++) PlayerRelease(song->patterns[p].cells);
    PlayerRelease(song->patterns);
  }
  PlayerRelease(song);
}

}  // namespace

bool SongReadXm(Song* song, ModuleFile* file) {
  static const char Signature[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M',
                                     'o', 'd', 'u', 'l', 'e', ':', ' '};
  XmReader* r = static_cast<XmReader*>(PlayerCalloc(1, sizeof(XmReader)));
  if (!r) return false;
  ReaderInit(r, file);
  bool ok = false;
  do {
    uint8_t signature[17] = {};
    ReaderRead(r, signature, sizeof(signature));
    if (memcmp(signature, Signature, sizeof(signature)) != 0) break;
    song->tickRoutine = SongTick;
    song->initialGlobalVolume = 64;

    // FastTracker 2 writes its own name here; FT2's followers play other trackers' files otherwise.
    static const char Ft2Name[20] = {'F', 'a', 's', 't', 'T', 'r', 'a', 'c', 'k', 'e',
                                     'r', ' ', 'v', '2', '.', '0', '0', ' ', ' ', ' '};
    uint8_t tracker[20] = {};
    ReaderSeek(r, 38);
    ReaderRead(r, tracker, sizeof(tracker));
    // FT2 ends the song name with zeros; a file signed as FT2 whose song name fills all 20 bytes
    // (padded with spaces, as some other trackers pad it) was written by another tracker.
    uint8_t songName[20] = {};
    ReaderSeek(r, 17);
    ReaderRead(r, songName, sizeof(songName));
    const bool signedFt2 = memcmp(tracker, Ft2Name, sizeof(tracker)) == 0;
    const bool lookalike = signedFt2 && memchr(songName, 0, sizeof(songName)) == nullptr;
    const bool otherTracker = !signedFt2 || lookalike;

    ReaderSeek(r, 58);
    uint16_t version = ReadU16(r);
    uint32_t headerSize = ReadU32(r);
    uint16_t songLength = ReadU16(r);
    uint16_t restartPosition = ReadU16(r);
    uint16_t channelCount = ReadU16(r);
    uint16_t storedPatterns = ReadU16(r);
    uint16_t instrumentCount = ReadU16(r);
    // Only the frequency table is the file's; the other bits are the loader's own.
    song->flags = (uint16_t)((ReadU16(r) & SongFlagLinear) | (otherTracker ? SongFlagOtherTracker : 0) |
                             (lookalike ? SongFlagFt2Lookalike : 0));
    song->defaultSpeed = static_cast<int16_t>(ReadU16(r));
    uint16_t bpm = ReadU16(r);
    // The whole order table, whatever the header size: the peers read it so.
    ReaderRead(r, song->orderTable, sizeof(song->orderTable));

    // Refused: a module of no channels.
    if (channelCount == 0) break;
    // Clamped: channels past the engine's 32 are dropped; an order list plays at least its first
    // entry and at most the table; a restart past the end plays from 0; a tempo of 0 plays at the
    // usual 125 BPM.
    int32_t fileChannels = channelCount;
    if (channelCount > MaxChannels) channelCount = MaxChannels;
    if (songLength == 0) songLength = 1;
    if (songLength > MaxSongLength) songLength = MaxSongLength;
    if (restartPosition >= songLength) restartPosition = 0;
    if (bpm == 0) bpm = DefaultBpm;
    if (bpm > MaxBpm) bpm = MaxBpm;
    song->songLength = static_cast<int16_t>(songLength);
    song->restartPosition = static_cast<int16_t>(restartPosition);
    song->channelCount = static_cast<int16_t>(channelCount);
    song->defaultBpm = static_cast<int16_t>(bpm);

    ReaderSeek(r, 60 + int64_t(headerSize));
    song->referencedPatterns = 0;
    for (int32_t i = 0; i < songLength; i++) {
      if (song->orderTable[i] >= song->referencedPatterns) song->referencedPatterns = song->orderTable[i] + 1;
    }
    int32_t kept = storedPatterns < MaxPatterns ? storedPatterns : MaxPatterns;
    song->patternCount = kept > song->referencedPatterns ? kept : song->referencedPatterns;
    song->patterns = static_cast<Pattern*>(AllocZeroed(song->patternCount, sizeof(Pattern)));
    if (!song->patterns) break;

    song->instrumentCount = static_cast<int16_t>(instrumentCount < MaxInstruments ? instrumentCount : MaxInstruments);
    if (song->instrumentCount > 0) {
      song->instruments = static_cast<Instrument*>(AllocZeroed(song->instrumentCount, sizeof(Instrument)));
      if (!song->instruments) break;
    }
    const bool shortPatternHeader = version == ShortPatternHeaderVersion;
    bool readOk = true;
    if (version >= PatternsFirstVersion) {
      readOk = ReadPatterns(r, song, storedPatterns, kept, fileChannels, shortPatternHeader);
      // Instruments past the 128th can never play and are not read: nothing the song keeps follows them.
      for (int32_t i = 0; i < song->instrumentCount && readOk; i++) {
        readOk = ReadInstrumentHeaders(r, &song->instruments[i], i) &&
                 ReadSampleData(r, song, &song->instruments[i], i);
      }
    } else {
      // Every instrument header is read, kept or not, to find the patterns after them.
      for (int32_t i = 0; i < instrumentCount && readOk; i++) {
        readOk = ReadInstrumentHeaders(r, i < song->instrumentCount ? &song->instruments[i] : nullptr, i);
        if (i >= song->instrumentCount && ReaderLeft(r) == 0) break;
      }
      if (readOk) readOk = ReadPatterns(r, song, storedPatterns, kept, fileChannels, shortPatternHeader);
      for (int32_t i = 0; i < song->instrumentCount && readOk; i++) {
        readOk = ReadSampleData(r, song, &song->instruments[i], i);
      }
    }
    ok = readOk;
  } while (false);
  PlayerRelease(r);
  return ok;
}

Song* SongLoad(const void* name, SampleLoader sampleLoader) {
  Song* song = static_cast<Song*>(PlayerCalloc(1, sizeof(Song)));
  if (!song) return nullptr;
  ModuleFile* file = ModuleFileOpen(name);
  if (!file) {
    PlayerRelease(song);
    return nullptr;
  }
  song->sampleLoader = sampleLoader;
  bool ok = SongReadXm(song, file);
  ModuleFileClose(file);
  if (!ok) {
    // A song that was never played must not stop the one that plays.
    SongRelease(song);
    return nullptr;
  }
  return song;
}

bool SongFree(Song* song) {
  if (!song) return false;
  while (MixBusy) {
  }
  SongStop(song);
  SongRelease(song);
  return true;
}
