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
constexpr int32_t MaxChannels = 32;
constexpr int32_t MaxSongLength = 256;
constexpr int32_t MaxPatterns = 256;     // the order table holds bytes: later patterns can never play
constexpr int32_t MaxInstruments = 128;  // cells hold 1..128: later instruments can never play
constexpr int32_t MaxRows = 1024;        // the most rows any XM tracker writes
constexpr int32_t EmptyPatternRows = 64;
constexpr int32_t SampleHeaderBytes = 40;
constexpr int32_t DefaultBpm = 125;
constexpr int32_t MaxBpm = 255;

// Buffered reading over a ModuleFile. The stream's size is learnt once, so bytes past the end
// read as zero without asking the stream, and a declared size can be checked against what is left.
struct XmReader {
  ModuleFile* file;
  int64_t size;         // bytes in the stream
  int64_t position;     // logical read position, 0..size
  int64_t bufferStart;  // stream position of buffer[0]
  int32_t bufferCount;  // valid bytes in buffer
  uint8_t buffer[4096];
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

uint8_t ReadU8(XmReader* r) {
  int64_t offset = r->position - r->bufferStart;
  if (offset >= 0 && offset < r->bufferCount) {
    r->position++;
    return r->buffer[offset];
  }
  uint8_t value = 0;
  ReaderRead(r, &value, 1);
  return value;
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

// Unpacks one cell into `cell` (null: read past it, unchecked). False for a note no module holds.
bool ReadCell(XmReader* r, PatternCell* cell) {
  PatternCell c = {};
  uint8_t b = ReadU8(r);
  if (b & 0x80) {
    if (b & 0x01) c.note = ReadU8(r);
    if (b & 0x02) c.instrument = ReadU8(r);
    if (b & 0x04) c.volume = ReadU8(r);
    if (b & 0x08) c.effect = ReadU8(r);
    if (b & 0x10) c.parameter = ReadU8(r);
  } else {
    c.note = b;
    c.instrument = ReadU8(r);
    c.volume = ReadU8(r);
    c.effect = ReadU8(r);
    c.parameter = ReadU8(r);
  }
  if (!cell) return true;
  if (c.note == 97) c.note = NoteKeyOff;
  if (c.note > NoteMax && c.note != NoteKeyOff) return false;
  if (c.instrument > MaxInstruments) c.instrument = 0;
  *cell = c;
  return true;
}

// Reads one pattern's cells; stops early at the end of the stream, where every cell is empty.
bool ReadPatternCells(XmReader* r, PatternCell* cells, int64_t cellCount) {
  for (int64_t i = 0; i < cellCount && ReaderLeft(r) > 0; i++) {
    if (!ReadCell(r, cells ? cells + i : nullptr)) return false;
  }
  return true;
}

void DecodePoints(const uint8_t* bytes, EnvelopePoint* points) {
  for (int32_t i = 0; i < EnvelopePointMax; i++) {
    points[i].x = static_cast<uint16_t>(bytes[4 * i] | bytes[4 * i + 1] << 8);
    points[i].y = static_cast<uint16_t>(bytes[4 * i + 2] | bytes[4 * i + 3] << 8);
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

// Reads the sample headers of one instrument; `dataCursor` is where the first sample's data
// starts and advances past each sample's data, so that no sample claims bytes the stream lacks.
bool ReadSampleHeaders(XmReader* r, Instrument* instrument, int32_t count) {
  int64_t dataCursor = r->position + int64_t(count) * SampleHeaderBytes;
  if (dataCursor > r->size) dataCursor = r->size;
  for (int32_t j = 0; j < count; j++) {
    Sample* s = static_cast<Sample*>(PlayerCalloc(1, sizeof(Sample)));
    if (!s) return false;
    instrument->samples[j] = s;
    s->length = ReadU32(r);
    s->loopStart = ReadU32(r);
    s->loopLength = ReadU32(r);
    s->volume = ReadU8(r);
    s->finetune = static_cast<int8_t>(ReadU8(r));
    s->loopMode = LoopModeNone;
    s->bits = 8;
    uint8_t type = ReadU8(r);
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
    // A sample is never longer than the data left in the stream, and its loop lies inside it.
    uint64_t available = static_cast<uint64_t>(r->size - dataCursor) * 8 / s->bits;
    if (s->length > available) s->length = static_cast<uint32_t>(available);
    dataCursor += int64_t(s->length) * s->bits / 8;
    if (s->loopStart > s->length) s->loopStart = s->length;
    if (s->loopLength > s->length - s->loopStart) s->loopLength = s->length - s->loopStart;
    if (s->loopLength == 0) {
      s->loopStart = 0;
      s->loopLength = s->length;
      s->loopMode = LoopModeNone;
    }
    if (s->volume > 64) s->volume = 64;
    s->panning = ReadU8(r);
    s->relativeNote = static_cast<int8_t>(ReadU8(r));
    ReaderSkip(r, 23);
  }
  for (int32_t j = count; j < InstrumentSampleMax; j++) instrument->samples[j] = &EmptySample;
  return true;
}

// Reads and decodes the data of every sample of one instrument, which follows all its headers.
bool ReadSampleData(XmReader* r, Song* song, Instrument* instrument, int32_t instrumentIndex) {
  for (int32_t j = 0; j < instrument->sampleCount; j++) {
    Sample* s = instrument->samples[j];
    if (s->length == 0) continue;
    int64_t byteCount = int64_t(s->bits) * s->length / 8;
    // One block holds the file's bytes first and the 16-bit values afterwards, plus 16 values of room
    // (the guard sample, and the mixer's 16-value loads from any sample on).
    uint8_t* block = static_cast<uint8_t*>(AllocZeroed((uint64_t(s->length) + SampleRoom) * 2, 1));
    if (!block) return false;
    s->data = reinterpret_cast<int16_t*>(block);
    if (song->sampleLoader) {
      song->sampleLoader(block, static_cast<int32_t>(byteCount), s->bits, instrumentIndex, j);
      ReaderSkip(r, byteCount);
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
  return true;
}

bool ReadInstrument(XmReader* r, Song* song, Instrument* instrument, int32_t index) {
  int64_t start = r->position;
  uint32_t headerSize = ReadU32(r);
  ReaderSkip(r, 23);
  uint16_t count = ReadU16(r);
  if (count > InstrumentSampleMax) return false;
  instrument->sampleCount = count;
  if (count == 0) {
    for (int32_t j = 0; j < InstrumentSampleMax; j++) instrument->samples[j] = &EmptySample;
    ReaderSeek(r, start + headerSize);
    return true;
  }
  ReadU32(r);  // sample header size: always taken as 40
  ReaderRead(r, instrument->sampleMap, sizeof(instrument->sampleMap));
  uint8_t points[2][48] = {};
  ReaderRead(r, points, sizeof(points));
  DecodePoints(points[0], instrument->volumePoints);
  DecodePoints(points[1], instrument->panningPoints);
  uint8_t fields[16] = {};
  ReaderRead(r, fields, sizeof(fields));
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
  instrument->fadeout = static_cast<uint16_t>((fields[14] | fields[15] << 8) * 2);
  if (instrument->volumePointCount > EnvelopePointMax || instrument->panningPointCount > EnvelopePointMax) {
    return false;
  }
  // An envelope of one point stays on and holds that point's level: MIDI conversions give their
  // drums a one-point envelope and key-offs, and the drums must ring on to their sample's end.
  if (instrument->volumePointCount == 0) instrument->volumeType = 0;
  if (instrument->panningPointCount == 0) instrument->panningType = 0;
  EnvelopeSanitize(instrument->volumePoints, instrument->volumePointCount, &instrument->volumeType,
                   instrument->volumeSustain, instrument->volumeLoopStart, instrument->volumeLoopEnd);
  EnvelopeSanitize(instrument->panningPoints, instrument->panningPointCount, &instrument->panningType,
                   instrument->panningSustain, instrument->panningLoopStart, instrument->panningLoopEnd);
  ReaderSeek(r, start + headerSize);
  if (!ReadSampleHeaders(r, instrument, count)) return false;
  return ReadSampleData(r, song, instrument, index);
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

    ReaderSeek(r, 60);
    uint32_t headerSize = ReadU32(r);
    uint16_t songLength = ReadU16(r);
    uint16_t restartPosition = ReadU16(r);
    uint16_t channelCount = ReadU16(r);
    uint16_t storedPatterns = ReadU16(r);
    uint16_t instrumentCount = ReadU16(r);
    song->flags = ReadU16(r);
    song->defaultSpeed = static_cast<int16_t>(ReadU16(r));
    uint16_t bpm = ReadU16(r);
    ReaderRead(r, song->orderTable, sizeof(song->orderTable));

    // Refused: what no module holds and the engine's tables cannot play.
    if (channelCount == 0 || channelCount > MaxChannels || songLength > MaxSongLength) break;
    // Clamped: an order list plays at least its first entry; a restart past the end plays from 0;
    // a tempo of 0 plays at the usual 125 BPM.
    if (songLength == 0) songLength = 1;
    if (restartPosition >= songLength) restartPosition = 0;
    if (bpm == 0) bpm = DefaultBpm;
    if (bpm > MaxBpm) bpm = MaxBpm;
    if (instrumentCount > MaxInstruments) instrumentCount = MaxInstruments;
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

    bool patternsOk = true;
    for (int32_t p = 0; p < storedPatterns && patternsOk; p++) {
      ReadU32(r);  // pattern header length: always taken as 9
      ReadU8(r);   // packing type
      uint16_t rows = ReadU16(r);
      uint16_t packedSize = ReadU16(r);
      int64_t cellCount = int64_t(rows) * channelCount;
      if (p >= kept) {
        // Beyond what the order table can name: read past it to reach the instruments.
        if (packedSize != 0) patternsOk = ReadPatternCells(r, nullptr, cellCount);
        continue;
      }
      if (rows > MaxRows) {
        patternsOk = false;
        break;
      }
      Pattern* pattern = &song->patterns[p];
      // A pattern of 0 rows plays as an empty pattern of 64.
      pattern->rowCount = rows != 0 ? rows : EmptyPatternRows;
      pattern->cells = static_cast<PatternCell*>(
          AllocZeroed(uint64_t(pattern->rowCount) * channelCount, sizeof(PatternCell)));
      if (!pattern->cells) {
        patternsOk = false;
        break;
      }
      if (packedSize != 0) patternsOk = ReadPatternCells(r, pattern->cells, cellCount);
    }
    if (!patternsOk) break;

    // Patterns the order table names but the file does not store: 64 empty rows.
    for (int32_t p = kept; p < song->referencedPatterns && patternsOk; p++) {
      Pattern* pattern = &song->patterns[p];
      pattern->rowCount = EmptyPatternRows;
      pattern->cells = static_cast<PatternCell*>(AllocZeroed(uint64_t(EmptyPatternRows) * channelCount,
                                                             sizeof(PatternCell)));
      patternsOk = pattern->cells != nullptr;
    }
    if (!patternsOk) break;

    song->instrumentCount = static_cast<int16_t>(instrumentCount);
    if (instrumentCount > 0) {
      song->instruments = static_cast<Instrument*>(AllocZeroed(instrumentCount, sizeof(Instrument)));
      if (!song->instruments) break;
    }
    bool instrumentsOk = true;
    for (int32_t i = 0; i < instrumentCount && instrumentsOk; i++) {
      instrumentsOk = ReadInstrument(r, song, &song->instruments[i], i);
    }
    ok = instrumentsOk;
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
