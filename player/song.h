// The song records: a loaded XM module (order table, patterns, instruments, samples) and its playback state.
#pragma once
#include <cstddef>
#include <cstdint>

struct Song;
struct ModuleFile;

// One pattern cell, five bytes as unpacked from the file.
struct PatternCell {
  uint8_t note;        // 0 none, 1..96 (1 = C-0), NoteKeyOff
  uint8_t instrument;  // 0 none, 1..128
  uint8_t volume;      // volume-column byte as in the file
  uint8_t effect;      // 0..35
  uint8_t parameter;
};
static_assert(sizeof(PatternCell) == 5, "a pattern cell is five bytes");

enum : uint8_t {
  NoteKeyOff = 255,  // the file's note 97
  NoteMax = 96,
};

struct Pattern {
  int32_t rowCount;
  PatternCell* cells;  // rowCount x channelCount cells, row after row, channel 0 first
};

// One envelope point: tick and value.
struct EnvelopePoint {
  uint16_t x;
  uint16_t y;  // 0..64
};

enum : int32_t {
  EnvelopePointMax = 12,
  InstrumentSampleMax = 16,
  SampleMapSize = 96,
};

// Bits of volumeType and panningType.
enum : uint8_t {
  EnvelopeFlagOn = 0x01,
  EnvelopeFlagSustain = 0x02,
  EnvelopeFlagLoop = 0x04,
};

// Sample loopMode values.
enum : uint8_t {
  LoopModeNone = 1,
  LoopModeForward = 2,
  LoopModePingPong = 4,
};

// Values after each sample's last that its block holds: the guard value after the loop (the value
// interpolation reaches past the loop end) and zeros. The mixer's loops may read this far past the
// sample of any frame they mix, and no further.
enum : uint32_t { SampleRoom = 16 };

struct Sample {
  int16_t* data;        // length values + SampleRoom values of room; null when length is 0
  uint32_t length;      // in samples
  uint32_t loopStart;   // in samples
  uint32_t loopLength;  // in samples; 0 only when length is 0
  uint8_t volume;       // 0..64
  int8_t finetune;      // 1/128 semitone
  int32_t panning;      // 0..255
  uint8_t bits;         // 8 or 16 as stored; 16 once loaded
  uint8_t loopMode;     // LoopMode*
  int8_t relativeNote;  // semitones added to the note
};

struct Instrument {
  int32_t sampleCount;                       // 0..16
  Sample* samples[InstrumentSampleMax];      // entries from sampleCount on point to EmptySample
  uint8_t sampleMap[SampleMapSize];          // sample number for each note 0..95
  EnvelopePoint volumePoints[EnvelopePointMax];
  EnvelopePoint panningPoints[EnvelopePointMax];
  uint8_t volumePointCount;
  uint8_t panningPointCount;
  uint8_t volumeSustain;
  uint8_t volumeLoopStart;
  uint8_t volumeLoopEnd;
  uint8_t panningSustain;
  uint8_t panningLoopStart;
  uint8_t panningLoopEnd;
  uint8_t volumeType;   // EnvelopeFlag*
  uint8_t panningType;  // EnvelopeFlag*
  uint8_t vibratoType;
  uint8_t vibratoSweep;
  uint8_t vibratoDepth;
  uint8_t vibratoRate;
  uint16_t fadeout;  // the file's value x 2, kept in 16 bits
};

// Writes one sample's values, already decoded, as `bits`-wide values into `destination`.
typedef void (*SampleLoader)(uint8_t* destination, int32_t byteCount, int32_t bits, int32_t instrumentIndex,
                             int32_t sampleIndex);
typedef void (*SongTickRoutine)(Song* song);

// Bits of Song::flags.
enum : uint16_t {
  SongFlagLinear = 0x0001,  // linear frequency table; clear: Amiga table
  // The header names a tracker other than FastTracker 2 ("FastTracker v2.00   "): FT2's followers
  // play such files at one level whatever the channel count (SongRuleMixLevel).
  SongFlagOtherTracker = 0x0100,
  // With SongFlagOtherTracker: the header names FastTracker 2, but the song name fills its 20
  // bytes with no zero, as FT2 never writes it. FT2's followers play such files panned by the
  // square-root law (SongRuleLookalikePanLaw).
  SongFlagFt2Lookalike = 0x0200,
};

// Song::rules: which replay rules the engine follows. Each bit is one FastTracker 2 behaviour
// that differs from the show's own rules, checked where it applies; 0 plays the show's rules.
typedef uint64_t SongRules;
enum : uint64_t {
  SongRulesShow = 0,
  // Tick 0 by FastTracker 2's order: an instrument number is remembered for the next note, and
  // with or without a note restores the volume and panning of the sample last started and restarts
  // the playing instrument; a tone-portamento row (3xx, 5xy, the volume column's Fx) only aims;
  // a note pushed out of range is dropped.
  SongRuleRowStart = 1ull << 0,
  // EDx: tick 0 does nothing; at the delay tick the cell's note (or the last note) starts, the
  // volume and panning come back only with an instrument number; ED0 is no delay at all.
  SongRuleNoteDelay = 1ull << 1,
  // Key-off without a volume envelope sets the channel volume to 0, which a later volume brings back.
  SongRuleKeyOffVolume = 1ull << 2,
  // Kxx releases the key on tick xx (K00 after the cell's note starts), without the volume cut
  // of a note-off.
  SongRuleKeyOffTick = 1ull << 3,
  // Tone portamento: a target only from a note in the cell, with the playing sample's tuning and a
  // kept direction; the volume column's Fx slides as 3xx does, and beside 3xx steps twice a tick.
  SongRulePortaTarget = 1ull << 4,
  // One break row shared by Dxx and E6x, its last writer winning; at the end of the row a loop
  // jump goes back within the pattern and drops the row's Bxx and Dxx.
  SongRulePatternJumps = 1ull << 5,
  // Arpeggio by a tick table counting down, from the base period rounded to a semitone and
  // capped at the top of the period table.
  SongRuleArpeggioTable = 1ull << 6,
  // 9xx acts only with a note in the same cell; a start at or past the sample's end is silence.
  SongRuleSampleOffset = 1ull << 7,
  // Rxy keeps interval and volume change apart, counts across rows and restarts the note's
  // period; E9x restarts the instrument too, and E90 restarts the last note on tick 0.
  SongRuleRetrigger = 1ull << 8,
  // The tick count restarts in each repeat of a pattern delay.
  SongRuleDelayRepeatTicks = 1ull << 9,
  // Tremor counts later ticks only, on for x+1 ticks and off for y+1, and starts with "on"; what
  // tremor or tremolo leave playing holds through their rows, unless the volume is set, and ends
  // with them; tremolo by the tracker's half-sine, its ramp turned by the vibrato's position.
  SongRuleTremor = 1ull << 10,
  // The volume column's slides act on later ticks only, its pan slides move by 4x and stop at the
  // ends, Ax sets the vibrato speed only when nonzero.
  SongRuleVolumeColumnTicks = 1ull << 11,
  // EAx and EBx remember their parameters apart.
  SongRuleFineVolumeMemories = 1ull << 12,
  // EC0 cuts the volume on tick 0.
  SongRuleNoteCutZero = 1ull << 13,
  // Finetune in steps of 1/16 semitone; E5x sets the finetune of its own row's note only.
  SongRuleFinetune = 1ull << 14,
  // Vibrato depth is not rounded to a multiple of 4.
  SongRuleVibratoFine = 1ull << 15,
  // Periods are 16-bit: slides up stop at 1, slides down at 31999.
  SongRulePeriodLimits = 1ull << 16,
  // Panning by the square-root law, which keeps a centred voice at 0.7 on each side. FastTracker 2
  // mixes so, but the players that follow its rules pan linearly, as the show does; hence it is
  // not part of SongRulesFt2.
  SongRulePanLaw = 1ull << 17,
  // A key-off leaves an envelope loop whose end is the sustain point; a panning envelope that
  // reached its sustain point before the key-off holds there for good. So FastTracker 2 is
  // described, and so openmpt123 plays files of other trackers; FastTracker 2's own files it plays
  // as the show does, hence this is not part of SongRulesFt2.
  SongRuleEnvelopeRelease = 1ull << 18,
  // Lxx sets the envelope position as the next step's, and the panning envelope's too when the
  // volume envelope has a sustain.
  SongRuleEnvelopePosition = 1ull << 19,
  // E3x turns glissando on: tone portamento plays the nearest semitone.
  SongRuleGlissando = 1ull << 20,
  // Hxy remembers its parameter for each channel apart; the global volume reaches every channel
  // on the next tick, not only at the next row.
  SongRuleGlobalVolume = 1ull << 21,
  // The mix at the level at which FastTracker 2's followers play its files: about half the show's
  // for up to four channels, less for more (6 dB to 12 dB below); files of other trackers
  // (SongFlagOtherTracker) at 0.76 of it.
  SongRuleMixLevel = 1ull << 22,
  // Files that sign as FastTracker 2 without being its own (SongFlagFt2Lookalike) panned by the
  // square-root law, as its followers play them.
  SongRuleLookalikePanLaw = 1ull << 23,
  // The automatic vibrato steps its position and sweep before it looks its value up.
  SongRuleAutoVibrato = 1ull << 24,
  // Files of other trackers (SongFlagOtherTracker) with SongRuleEnvelopeRelease's envelopes, as
  // FastTracker 2's followers play them.
  SongRuleOtherTrackersRelease = 1ull << 25,
  // FastTracker 2's rules as its followers play them.
  SongRulesFt2 = ~(uint64_t)0 & ~SongRulePanLaw & ~SongRuleEnvelopeRelease,
};

struct Song {
  Pattern* patterns;        // patternCount records
  Instrument* instruments;  // instrumentCount records
  int32_t samplesToTick;    // output frames left until the next tick
  int32_t samplesPerTick;   // output frames per tick
  int16_t songLength;       // order entries in use, 1..256
  int16_t restartPosition;  // below songLength
  int16_t channelCount;     // 1..32
  int32_t referencedPatterns;  // 1 + the highest pattern number among the orders in use
  int32_t patternCount;        // max(stored patterns, referencedPatterns)
  int16_t instrumentCount;
  uint16_t flags;  // SongFlagLinear
  int16_t defaultSpeed;
  int16_t defaultBpm;
  uint8_t orderTable[256];
  uint8_t initialGlobalVolume;  // 64
  SongRules rules;              // SongRulesShow unless the caller chooses otherwise after loading

  // Playback state, set by SongPlay and changed by the replay engine on the mixing thread.
  int32_t globalVolume;  // 0..64
  uint8_t globalVolumeSlide;
  int32_t tick;
  int32_t speed;
  int32_t bpm;
  int32_t row;
  int32_t orderPosition;
  int32_t patternDelayTicks;
  int32_t nextRow;    // -1: none set
  int32_t nextOrder;  // -1: none set
  int32_t breakRow;   // SongRulePatternJumps: the row the next loop or position jump goes to
  int32_t jumpOrder;  // SongRulePatternJumps: a Bxx's order on this row, -1: none
  uint8_t loopJump;      // SongRulePatternJumps: a pattern loop jumps back at this row's end
  uint8_t positionJump;  // SongRulePatternJumps: a Bxx or Dxx on this row
  SongTickRoutine tickRoutine;  // SongTick
  SampleLoader sampleLoader;    // optional, given to SongLoad
};

// The shared all-zero sample that fills unused sample slots; never released.
extern Sample EmptySample;

// Loads an XM module through the installed stream callbacks; null when it is refused.
// `name` goes to the open callback unchanged; `sampleLoader` may be null.
Song* SongLoad(const void* name, SampleLoader sampleLoader);

// Reads the module from an open file into a zero-filled song; false when refused.
bool SongReadXm(Song* song, ModuleFile* file);

// Stops playback and releases the song and everything it owns; false for a null song.
bool SongFree(Song* song);

// Output frames per second that songs play at: set by PlayerPrepareRate, 44100 until then.
extern int32_t OutputRate;

// Sets bpm and the output frames per tick at OutputRate.
void SongSetTempo(Song* song, int32_t bpm);
