// The replay engine: advances rows and ticks and turns each cell into channel and voice changes.
#include "player/replay.h"

#include <climits>
#include <cstdlib>

const Instrument EmptyInstrument = {};

namespace {

// Stands in for a row that lies outside its pattern (a pattern of 0 rows, a missing pattern).
const PatternCell EmptyRow[ChannelMax] = {};

enum : uint8_t {
  EffectArpeggio = 0,
  EffectPortaUp = 1,
  EffectPortaDown = 2,
  EffectTonePorta = 3,
  EffectVibrato = 4,
  EffectTonePortaSlide = 5,
  EffectVibratoSlide = 6,
  EffectTremolo = 7,
  EffectPanning = 8,
  EffectSampleOffset = 9,
  EffectVolumeSlide = 10,
  EffectJump = 11,
  EffectVolume = 12,
  EffectBreak = 13,
  EffectExtended = 14,
  EffectSpeed = 15,
  EffectGlobalVolume = 16,
  EffectGlobalSlide = 17,
  EffectKeyOff = 20,
  EffectEnvelopePosition = 21,
  EffectPanningSlide = 25,
  EffectRetrigger = 27,
  EffectTremor = 29,
  EffectExtraFine = 33,
};

// The extended effect's sub-effects: the high nibble of its parameter.
enum : uint8_t {
  ExtendedFinePortaUp = 1,
  ExtendedFinePortaDown = 2,
  ExtendedGlissando = 3,
  ExtendedVibratoWave = 4,
  ExtendedFinetune = 5,
  ExtendedPatternLoop = 6,
  ExtendedTremoloWave = 7,
  ExtendedPanning = 8,
  ExtendedRetrigger = 9,
  ExtendedFineVolumeUp = 10,
  ExtendedFineVolumeDown = 11,
  ExtendedNoteCut = 12,
  ExtendedNoteDelay = 13,
  ExtendedPatternDelay = 14,
};

// The volume column's commands: the high nibble of its byte (0x10 to 0x50 set the volume).
enum : uint8_t {
  ColumnSlideDown = 0x6,
  ColumnSlideUp = 0x7,
  ColumnFineDown = 0x8,
  ColumnFineUp = 0x9,
  ColumnVibratoSpeed = 0xA,
  ColumnVibratoDepth = 0xB,
  ColumnPanning = 0xC,
  ColumnPanningLeft = 0xD,
  ColumnPanningRight = 0xE,
  ColumnTonePorta = 0xF,
};

const uint8_t MovementBits = ChannelUpdateFrequency | ChannelUpdateVolume | ChannelUpdatePanning |
                             ChannelUpdateTrigger;

int32_t ChannelsOf(const Song* song) {
  return song->channelCount < ChannelMax ? (int32_t)song->channelCount : (int32_t)ChannelMax;
}

const Pattern* PatternAt(const Song* song, int32_t order) {
  if (order < 0 || order > 255) return nullptr;
  const int32_t number = song->orderTable[order];
  if (number >= song->patternCount || song->patterns == nullptr) return nullptr;
  return &song->patterns[number];
}

int32_t RowCountAt(const Song* song, int32_t order) {
  const Pattern* p = PatternAt(song, order);
  return p != nullptr ? p->rowCount : 0;
}

const PatternCell* RowCells(const Song* song) {
  const Pattern* p = PatternAt(song, song->orderPosition);
  if (p == nullptr || p->cells == nullptr || song->row < 0 || song->row >= p->rowCount) return EmptyRow;
  return p->cells + (size_t)song->row * (size_t)song->channelCount;
}

struct Lookup {
  const Instrument* instrument;
  Sample* sample;
};

Lookup LookupInstrument(const Song* song, const Channel* c) {
  if (c->instrument >= song->instrumentCount || song->instruments == nullptr)
    return {&EmptyInstrument, &EmptySample};
  const Instrument* ins = &song->instruments[c->instrument];
  const uint8_t m = c->note < SampleMapSize ? ins->sampleMap[c->note] : 0;
  Sample* s = m < InstrumentSampleMax ? ins->samples[m] : nullptr;
  return {ins, s != nullptr ? s : &EmptySample};
}

bool IsNote(uint8_t note) { return note != 0 && note <= NoteMax; }

bool Rule(const Song* song, SongRules rule) { return (song->rules & rule) != 0; }

// The full volume of a channel, and of the song.
constexpr int32_t VolumeFull = 64;

// Ticks since the row started, or since its latest pattern-delay repeat started.
int32_t Elapsed(const Song* song) {
  if (Rule(song, SongRuleDelayRepeatTicks) && song->speed > 0) return song->tick % song->speed;
  return song->tick;
}

bool IsSetVolume(uint8_t v) { return v >= 0x10 && v <= 0x50; }

// Every change of the channel volume: it also ends what tremolo or tremor left playing.
void SetVolume(Channel* c, int32_t volume) {
  c->volume = volume;
  c->volumeDelta = 0;
  c->updateFlags |= ChannelUpdateVolume;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Slides stop at their end without passing it; a value already beyond `top` drops to it.
int32_t SlideUp(int32_t v, int32_t amount, int32_t top) { return Clamp(v + amount, v, top); }
int32_t SlideDown(int32_t v, int32_t amount) { return Clamp(v - amount, 0, v); }

// A slide parameter: up by its high nibble, or, when that is 0, down by its low nibble.
int32_t NibbleSlide(int32_t v, uint8_t param, int32_t top) {
  return (param >> 4) != 0 ? SlideUp(v, param >> 4, top) : SlideDown(v, param & 15);
}

// Slides without a limit keep the period within +-2^30. Far before that every period plays the
// same: above about 160000 at the 100 Hz floor on either table whatever vibrato or arpeggio adds,
// below about -10000 at the highest frequency (linear) or the floor (Amiga). A slide of 1020 a
// tick needs hours to get there, and from there on the period could no longer overflow.
constexpr int32_t PeriodLimit = 1 << 30;

void PeriodSlide(Channel* c, int32_t amount) {
  const int64_t period = (int64_t)c->period + amount;
  c->period = period < -PeriodLimit ? -PeriodLimit : (period > PeriodLimit ? PeriodLimit : (int32_t)period);
}

void VolumeSlide(Channel* c) {
  SetVolume(c, NibbleSlide(c->volume, c->volumeSlideMemory, VolumeFull));
}

void VibratoAdvance(Channel* c) {
  int32_t p = c->vibratoPosition + c->vibratoSpeed;
  if (p > 31) p -= 64;
  c->vibratoPosition = (int8_t)p;
}

void Memorize(uint8_t& memory, uint8_t value) {
  if (value != 0) memory = value;
}

int32_t NotePeriod(const Song* song, int32_t realNote, int32_t finetune) {
  if (Rule(song, SongRuleFinetune)) finetune = (finetune >> 3) * 8;  // whole 1/16 semitones, rounded down
  if (song->flags & SongFlagLinear) return 7680 - 64 * realNote - finetune / 2;
  return AmigaPeriod(realNote, finetune);
}

// The period of a table index in sixteenths of a semitone: 16 per note from C-0 at 16, finetune
// added in sixteenths.
int32_t IndexPeriod(const Song* song, int32_t index) {
  if (song->flags & SongFlagLinear) return 4 * (1936 - index);
  return AmigaPeriod((index - 16) >> 4, ((index - 16) & 15) * 8);
}

// The arpeggio's period: the base period rounded to the nearest semitone of the first eight
// octaves at the note's finetune, `semitones` higher, no higher than the table's top.
int32_t ArpeggioPeriod(const Song* song, const Channel* c, int32_t semitones) {
  const int32_t fine = (c->finetune >> 3) + 16;
  int32_t best = 0;
  int32_t bestDistance = INT32_MAX;
  for (int32_t n = 0; n < 96; ++n) {
    const int32_t d = std::abs(IndexPeriod(song, n * 16 + fine) - c->period);
    if (d < bestDistance) {
      bestDistance = d;
      best = n;
    }
  }
  int32_t index = (best + semitones) * 16 + fine;
  if (index >= 1550) index = 1551;
  return IndexPeriod(song, index);
}

void EnvelopePosition(const EnvelopeView& e, int32_t position) {
  const int32_t count = e.pointCount < EnvelopePointMax ? e.pointCount : (int32_t)EnvelopePointMax;
  const EnvelopePoint* pt = e.points;
  int32_t i = 0;
  while (i < count && !(i + 1 < count && position <= pt[i + 1].x)) ++i;
  if (i >= count - 1) {
    *e.output = count > 0 ? pt[count - 1].y : 0;
    *e.done = 1;
    return;
  }
  *e.done = 0;
  *e.tick = position;
  if (position < (int32_t)pt[0].x) {
    // Before the first point the envelope holds that point's level until its tick comes;
    // interpolating backwards from it would leave the envelope's range.
    *e.index = 0;
    *e.slope = 0;
    *e.value = (int32_t)pt[0].y * 65536;
    *e.output = pt[0].y;
    return;
  }
  const int32_t dx = (int32_t)pt[i + 1].x - (int32_t)pt[i].x;
  const int32_t dy = (int32_t)pt[i + 1].y - (int32_t)pt[i].y;
  *e.slope = dx != 0 ? (int32_t)((int64_t)dy * 65536 / dx) : 0;
  *e.index = i + 1;
  *e.value = (int32_t)pt[i].y * 65536 + (position - (int32_t)pt[i].x) * *e.slope;
  *e.output = *e.value >> 16;
}

bool EnvelopeRelease(const Song* song) {
  return Rule(song, SongRuleEnvelopeRelease) ||
         (Rule(song, SongRuleOtherTrackersRelease) && (song->flags & SongFlagOtherTracker));
}

// A volume or panning envelope of the channel's instrument, with what FastTracker 2's rules add.
EnvelopeView VolumeEnvelopeOf(const Song* song, Channel* c, const Instrument* ins) {
  EnvelopeView e = VolumeEnvelope(c, ins);
  e.releasePassesLoop = EnvelopeRelease(song);
  return e;
}
EnvelopeView PanningEnvelopeOf(const Song* song, Channel* c, const Instrument* ins) {
  EnvelopeView e = PanningEnvelope(c, ins);
  e.releasePassesLoop = EnvelopeRelease(song);
  if (e.releasePassesLoop) e.held = &c->panningSustainHeld;
  return e;
}

// Envelopes and fadeout of one tick; the row start also silences a released note without envelope.
void EnvelopesAndFadeout(const Song* song, Channel* c, const Instrument* ins, bool rowStart) {
  if (ins->volumeType & EnvelopeFlagOn) {
    if (c->volumeEnvelopeDone == 0) EnvelopeStep(c, VolumeEnvelopeOf(song, c, ins));
  } else if (rowStart && c->keyReleased && !Rule(song, SongRuleKeyOffVolume)) {
    c->envelopeVolume = 0;
  }
  if ((ins->panningType & EnvelopeFlagOn) && c->panningEnvelopeDone == 0)
    EnvelopeStep(c, PanningEnvelopeOf(song, c, ins));
  if (c->keyReleased) {
    c->fadeoutVolume -= ins->fadeout;
    if (c->fadeoutVolume < 0) c->fadeoutVolume = 0;
    c->updateFlags |= ChannelUpdateVolume;
  }
}

void RetriggerVolume(Channel* c) {
  int32_t v = c->volume;
  switch (c->retrigVolumeChange) {
    case 0: return;
    case 1: v -= 1; break;
    case 2: v -= 2; break;
    case 3: v -= 4; break;
    case 4: v -= 8; break;
    case 5: v -= 16; break;
    case 6: v = v * 2 / 3; break;
    case 7: v = v / 2; break;
    case 9: v += 1; break;
    case 10: v += 2; break;
    case 11: v += 4; break;
    case 12: v += 8; break;
    case 13: v += 16; break;
    case 14: v = v * 3 / 2; break;
    case 15: v = v * 2; break;
    default: break;
  }
  SetVolume(c, Clamp(v, 0, VolumeFull));
}

struct RowState {
  bool jumped;  // an earlier channel of the row had a position jump
};

// The volume and panning of the sample last started on the channel: silent and centred before any.
void DefaultRestore(Channel* c) {
  SetVolume(c, c->startedSample != nullptr ? c->startedSample->volume : 0);
  c->panning = c->startedSample != nullptr ? c->startedSample->panning : 128;
  c->updateFlags |= ChannelUpdateVolume | ChannelUpdatePanning;
}

void KeyOff(const Song* song, Channel* c, const Instrument* ins) {
  c->keyReleased = 1;
  if (Rule(song, SongRuleKeyOffVolume) && !(ins->volumeType & EnvelopeFlagOn)) SetVolume(c, 0);
}

bool IsExtended(const PatternCell& cell, uint8_t sub) {
  return cell.effect == EffectExtended && (cell.parameter >> 4) == sub;
}

// Starts `note` (1..96) with the remembered instrument; `cell` is the note's own cell, which may
// tune it (E5x) and move its start (9xx), or null for a restart of the last note. `look` follows
// the instrument and sample the channel moves to.
void NoteStart(Song* song, Channel* c, Lookup& look, uint8_t note, const PatternCell* cell) {
  if (Rule(song, SongRuleRowStart))
    c->instrument = c->instrumentNumber != 0 ? (uint8_t)(c->instrumentNumber - 1) : (uint8_t)255;
  c->note = (uint8_t)(note - 1);
  c->lastNote = note;
  look = LookupInstrument(song, c);
  const int32_t n = note + look.sample->relativeNote;
  if (n < 0 || n > 119) return;  // beyond the period table: no note at all
  c->startedSample = look.sample;
  c->finetune = look.sample->finetune;
  if (cell != nullptr && Rule(song, SongRuleFinetune) && IsExtended(*cell, ExtendedFinetune))
    c->finetune = 16 * (cell->parameter & 15) - 128;
  if (n > 0) {
    c->realNote = (uint8_t)(n - 1);
    c->notePeriod = NotePeriod(song, n - 1, c->finetune);
    c->period = c->notePeriod;
  }
  c->periodDelta = 0;
  c->updateFlags = (uint8_t)((c->updateFlags | ChannelUpdateTrigger | ChannelUpdateFrequency) & ~ChannelUpdateStop);
  if (!Rule(song, SongRuleSampleOffset)) return;
  c->voice->startOffset = 0;
  if (cell == nullptr || cell->effect != EffectSampleOffset) return;
  if (cell->parameter != 0) c->sampleOffsetMemory = cell->parameter;
  const uint32_t offset = (uint32_t)(c->sampleOffsetMemory & 255) * 256;
  if ((uint64_t)offset >= (uint64_t)look.sample->loopStart + look.sample->loopLength)
    c->updateFlags |= ChannelUpdateStop;
  else
    c->voice->startOffset = offset;
}

// The target of a tone portamento to `note` (1..96) on the playing sample, and its direction.
void PortaTargetSet(const Song* song, Channel* c, uint8_t note) {
  const int32_t relative = c->startedSample != nullptr ? c->startedSample->relativeNote : 0;
  const int32_t n = Clamp(note + relative - 1, 0, 119);
  c->portaTarget = NotePeriod(song, n, c->finetune);
  c->portaDirection = c->portaTarget == c->period ? PortaNone
                      : c->portaTarget > c->period ? PortaPeriodUp : PortaPeriodDown;
}

// One step of Rxy's counter; at the interval the volume changes and the last note starts again.
void RetriggerStep(Song* song, Channel* c, Lookup& look, const PatternCell& cell) {
  c->retrigCounter += 1;
  if (c->retrigInterval == 0 || c->retrigCounter < c->retrigInterval) return;
  c->retrigCounter = 0;
  RetriggerVolume(c);
  if (IsSetVolume(cell.volume)) SetVolume(c, cell.volume - 16);
  if ((cell.volume >> 4) == ColumnPanning) {
    c->panning = (cell.volume & 15) * 16;
    c->updateFlags |= ChannelUpdatePanning;
  }
  if (c->lastNote != 0) NoteStart(song, c, look, c->lastNote, nullptr);
}

// A step of tone portamento under FastTracker 2's rules; with glissando on, the voice plays the
// nearest semitone while the period slides underneath.
void TonePortaStep(const Song* song, Channel* c) {
  ChannelTonePortaStep(c);
  if (!c->glissando) return;
  const int32_t delta = ArpeggioPeriod(song, c, 0) - c->period;
  c->periodDelta = (song->flags & SongFlagLinear) ? -delta : delta;
}

// 1xx, E1x and X1x: the period falls by `amount`, to 1 at the least with 16-bit periods.
void PeriodSlideUp(const Song* song, Channel* c, int32_t amount) {
  if (!Rule(song, SongRulePeriodLimits)) {
    PeriodSlide(c, -amount);
    return;
  }
  c->period = c->period - amount < 1 ? 1 : c->period - amount;
}

// 2xx, E2x and X2x: the period rises by `amount`; with 16-bit periods a result read as a signed
// value of 32000 or more stops at 31999, one that jumps past 32767 wraps.
void PeriodSlideDown(const Song* song, Channel* c, int32_t amount) {
  if (!Rule(song, SongRulePeriodLimits)) {
    PeriodSlide(c, amount);
    return;
  }
  int32_t p = (c->period + amount) & 0xFFFF;
  if (p >= 32000 && p <= 32767) p = 31999;
  c->period = p;
}

void EffectRowStart(Song* song, Channel* c, const PatternCell& cell, Lookup& look,
                    const int32_t saved[3], RowState& row) {
  const uint8_t param = cell.parameter;
  const uint8_t x = param >> 4;
  const uint8_t y = param & 15;
  switch (cell.effect) {
    case EffectPortaUp: Memorize(c->portaUpMemory, param); break;
    case EffectPortaDown: Memorize(c->portaDownMemory, param); break;
    case EffectTonePorta:
      if (Rule(song, SongRulePortaTarget)) {
        // Beside the volume column's Fx, that one's speed counts.
        if ((cell.volume >> 4) != ColumnTonePorta) Memorize(c->portaSpeed, param);
        break;
      }
      Memorize(c->portaSpeed, param);
      c->portaTarget = c->notePeriod;
      c->updateFlags &= (uint8_t)~(ChannelUpdateTrigger | ChannelUpdateFrequency);
      break;
    case EffectVibrato:
      if (x) c->vibratoSpeed = x;
      if (y) c->vibratoDepth = y;
      ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
      break;
    case EffectTonePortaSlide:
      if (!Rule(song, SongRulePortaTarget)) c->portaTarget = c->notePeriod;
      Memorize(c->volumeSlideMemory, param);
      c->updateFlags &= (uint8_t)~(ChannelUpdateTrigger | ChannelUpdateFrequency);
      break;
    case EffectVibratoSlide:
      Memorize(c->volumeSlideMemory, param);
      ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
      break;
    case EffectTremolo:
      if (x) c->tremoloSpeed = x;
      if (y) c->tremoloDepth = y;
      break;
    case EffectPanning:
      c->panning = param;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case EffectSampleOffset: {
      if (Rule(song, SongRuleSampleOffset)) break;  // taken by the note's start
      if (param != 0) c->sampleOffsetMemory = param;
      const uint32_t offset = (uint32_t)c->sampleOffsetMemory * 256;
      const uint64_t loopEnd = (uint64_t)look.sample->loopStart + look.sample->loopLength;
      if (offset < loopEnd) {
        c->voice->startOffset = offset;
      } else {
        // Past the end: the voice restarts its current sample from the start instead, on a row
        // with a note (at the note's period) as on one without.
        c->updateFlags = (uint8_t)((c->updateFlags & ~ChannelUpdateTrigger) | ChannelUpdateRestart);
      }
      break;
    }
    case EffectVolumeSlide: Memorize(c->volumeSlideMemory, param); break;
    case EffectJump:
      if (Rule(song, SongRulePatternJumps)) {
        song->jumpOrder = param;
        song->breakRow = 0;
        song->positionJump = 1;
        break;
      }
      song->nextRow = 0;
      song->nextOrder = param >= song->songLength ? 0 : param;
      row.jumped = true;
      break;
    case EffectVolume:
      SetVolume(c, param > VolumeFull ? VolumeFull : param);
      break;
    case EffectBreak: {
      const int32_t target = 10 * x + y;
      if (Rule(song, SongRulePatternJumps)) {
        song->breakRow = target > 63 ? 0 : target;
        song->positionJump = 1;
        break;
      }
      song->nextRow = target > 63 ? 0 : target;
      if (!row.jumped) song->nextOrder = song->orderPosition + 1;
      if (song->nextOrder >= song->songLength) song->nextOrder = 0;
      break;
    }
    case EffectExtended:
      switch (x) {
        case ExtendedFinePortaUp:
          Memorize(c->finePortaUpMemory, y);
          PeriodSlideUp(song, c, c->finePortaUpMemory * 4);
          break;
        case ExtendedFinePortaDown:
          Memorize(c->finePortaDownMemory, y);
          PeriodSlideDown(song, c, c->finePortaDownMemory * 4);
          break;
        case ExtendedGlissando:
          if (Rule(song, SongRuleGlissando)) c->glissando = y != 0;
          break;
        case ExtendedVibratoWave: c->waveControl = (uint8_t)((c->waveControl & 0xF0) | y); break;
        case ExtendedFinetune:
          if (Rule(song, SongRuleFinetune)) break;  // taken by the note's start
          if (look.sample != &EmptySample) look.sample->finetune = (int8_t)y;
          break;
        case ExtendedPatternLoop:
          if (y == 0) {
            c->loopRow = song->row;
          } else if (Rule(song, SongRulePatternJumps)) {
            // The row jumped to is the break row, which a later channel's Dxx or E6x overwrites.
            c->loopCounter = c->loopCounter == 0 ? y : c->loopCounter - 1;
            if (c->loopCounter != 0) {
              song->breakRow = c->loopRow;
              song->loopJump = 1;
            }
          } else {
            c->loopCounter = c->loopCounter == 0 ? y : c->loopCounter - 1;
            if (c->loopCounter != 0 && song->nextRow == -1) song->nextRow = c->loopRow;
          }
          break;
        case ExtendedTremoloWave: c->waveControl = (uint8_t)((c->waveControl & 0x0F) | (y << 4)); break;
        case ExtendedPanning:
          c->panning = y * 16;
          c->updateFlags |= ChannelUpdatePanning;
          break;
        case ExtendedFineVolumeUp:
          Memorize(c->fineVolumeSlideMemory, y);
          SetVolume(c, SlideUp(c->volume, c->fineVolumeSlideMemory, VolumeFull));
          break;
        case ExtendedFineVolumeDown:
          if (Rule(song, SongRuleFineVolumeMemories)) {
            Memorize(c->fineVolumeDownMemory, y);
            SetVolume(c, SlideDown(c->volume, c->fineVolumeDownMemory));
          } else {
            Memorize(c->fineVolumeSlideMemory, y);
            SetVolume(c, SlideDown(c->volume, c->fineVolumeSlideMemory));
          }
          break;
        case ExtendedNoteCut:
          if (y == 0 && Rule(song, SongRuleNoteCutZero)) SetVolume(c, 0);
          break;
        case ExtendedNoteDelay:
          if (Rule(song, SongRuleNoteDelay)) break;  // ED0 is no delay; others never reach here
          c->volume = saved[0];
          c->period = saved[1];
          c->panning = saved[2];
          c->updateFlags &= (uint8_t)~MovementBits;
          break;
        case ExtendedPatternDelay: song->patternDelayTicks = song->speed * y; break;
        default: break;
      }
      break;
    case EffectSpeed:
      if (param < 32) song->speed = param;
      else SongSetTempo(song, param);
      break;
    case EffectGlobalVolume:
      song->globalVolume = param > VolumeFull ? VolumeFull : param;
      c->updateFlags |= ChannelUpdateVolume;
      break;
    case EffectGlobalSlide:
      Memorize(Rule(song, SongRuleGlobalVolume) ? c->globalSlideMemory : song->globalVolumeSlide, param);
      break;
    case EffectEnvelopePosition:
      if (Rule(song, SongRuleEnvelopePosition)) {
        // The envelopes step after this on the same tick, onto the position. The panning envelope
        // follows when the volume envelope has a sustain, whether or not it is on.
        if (look.instrument->volumeType & EnvelopeFlagOn)
          EnvelopePosition(VolumeEnvelopeOf(song, c, look.instrument), param - 1);
        if ((look.instrument->volumeType & EnvelopeFlagSustain) && (look.instrument->panningType & EnvelopeFlagOn))
          EnvelopePosition(PanningEnvelopeOf(song, c, look.instrument), param - 1);
        break;
      }
      if (look.instrument->volumeType & EnvelopeFlagOn) EnvelopePosition(VolumeEnvelope(c, look.instrument), param);
      break;
    case EffectPanningSlide:
      if (param != 0) {
        c->panningSlideMemory = param;
        c->updateFlags |= ChannelUpdatePanning;
      }
      break;
    case EffectRetrigger:
      if (Rule(song, SongRuleRetrigger)) {
        if (x != 0) c->retrigVolumeChange = x;
        if (y != 0) c->retrigInterval = y;
        // A volume set in the volume column holds the count on tick 0.
        if (!IsSetVolume(cell.volume)) RetriggerStep(song, c, look, cell);
        break;
      }
      if (param != 0) {
        c->retrigInterval = y;
        c->retrigVolumeChange = x;
      }
      break;
    case EffectTremor:
      if (Rule(song, SongRuleTremor)) {
        Memorize(c->tremorMemory, param);
        break;
      }
      if (param != 0) {
        c->tremorOn = (uint8_t)(x + 1);
        c->tremorOff = (uint8_t)(y + 1);
      }
      ChannelTremor(c);
      break;
    case EffectExtraFine:
      if (x == 1) {
        Memorize(c->extraFinePortaUpMemory, y);
        PeriodSlideUp(song, c, c->extraFinePortaUpMemory);
      } else if (x == 2) {
        Memorize(c->extraFinePortaDownMemory, y);
        PeriodSlideDown(song, c, c->extraFinePortaDownMemory);
      }
      break;
    default: break;
  }
}

void VolumeColumnLater(const Song* song, Channel* c, uint8_t v) {
  if (v < 0x60) return;  // empty, or a volume set on tick 0
  const uint8_t y = v & 15;
  if (Rule(song, SongRuleVolumeColumnTicks)) {
    switch (v >> 4) {
      case ColumnVibratoDepth:
        Memorize(c->vibratoDepth, y);
        ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
        VibratoAdvance(c);
        return;
      case ColumnPanningLeft:
        // Four steps of 0..255 for each of x; D0 leaves the panning at the far left.
        c->panning = y == 0 ? 0 : Clamp(c->panning - 4 * y, 0, 255);
        c->updateFlags |= ChannelUpdatePanning;
        return;
      case ColumnPanningRight:
        c->panning = Clamp(c->panning + 4 * y, 0, 255);
        c->updateFlags |= ChannelUpdatePanning;
        return;
      default: break;
    }
  }
  if ((v >> 4) == ColumnTonePorta && Rule(song, SongRulePortaTarget)) {
    TonePortaStep(song, c);
    return;
  }
  switch (v >> 4) {
    case ColumnSlideDown: SetVolume(c, SlideDown(c->volume, y)); break;
    case ColumnSlideUp: SetVolume(c, SlideUp(c->volume, y, VolumeFull)); break;
    case ColumnVibratoDepth:
      c->vibratoDepth = y;
      ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
      VibratoAdvance(c);
      break;
    case ColumnPanningLeft:
      c->panning -= y;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case ColumnPanningRight:
      c->panning += y;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case ColumnTonePorta: ChannelTonePorta(c); break;
    default: break;
  }
}

// EDx's delay tick: the cell's note, or the last note when it has none, or a key-off; the volume
// and panning of the sample come back only with an instrument number; the instrument restarts.
void DelayedNote(Song* song, Channel* c, const PatternCell& cell, Lookup& look) {
  if (cell.note == NoteKeyOff) {
    KeyOff(song, c, look.instrument);
  } else {
    const uint8_t note = IsNote(cell.note) ? cell.note : c->lastNote;
    if (note != 0) NoteStart(song, c, look, note, nullptr);
  }
  if (cell.instrument != 0) DefaultRestore(c);
  ChannelInstrumentRestart(c);
  if (IsSetVolume(cell.volume)) {
    SetVolume(c, cell.volume - 16);
  } else if ((cell.volume >> 4) == ColumnPanning) {
    c->panning = (cell.volume & 15) * 16;
    c->updateFlags |= ChannelUpdatePanning;
  }
}

void EffectLater(Song* song, Channel* c, const PatternCell& cell, Lookup& look) {
  const uint8_t param = cell.parameter;
  const uint8_t x = param >> 4;
  const uint8_t y = param & 15;
  switch (cell.effect) {
    case EffectArpeggio: {
      if (param == 0) break;
      if (Rule(song, SongRuleArpeggioTable)) {
        // Counted down from the speed: below 16 by threes, at 16 the base, above it the low nibble.
        const int32_t i = (song->speed - Elapsed(song)) & 31;
        const int32_t step = i < 16 ? i % 3 : (i == 16 ? 0 : 2);
        const int32_t n = step == 0 ? 0 : (step == 1 ? x : y);
        // On the linear table the voice takes the delta as a pitch offset, on the Amiga table as a period.
        const int32_t delta = n == 0 ? 0 : ArpeggioPeriod(song, c, n) - c->period;
        c->periodDelta = (song->flags & SongFlagLinear) ? -delta : delta;
        c->updateFlags |= ChannelUpdateFrequency;
        break;
      }
      const int32_t step = song->tick % 3;
      const int32_t n = step == 0 ? 0 : (step == 1 ? x : y);
      if (song->flags & SongFlagLinear) {
        c->periodDelta = n * 64;
      } else {
        const int32_t ft = look.sample->finetune;
        c->periodDelta = AmigaPeriod(c->realNote + n, ft) - AmigaPeriod(c->realNote, ft);
      }
      c->updateFlags |= ChannelUpdateFrequency;
      break;
    }
    case EffectPortaUp:
      if (Rule(song, SongRulePeriodLimits)) {
        PeriodSlideUp(song, c, c->portaUpMemory * 4);
      } else {
        c->period -= c->portaUpMemory * 4;
        if (c->period < 56) c->period = 56;
      }
      c->updateFlags |= ChannelUpdateFrequency;
      break;
    case EffectPortaDown:
      PeriodSlideDown(song, c, c->portaDownMemory * 4);
      c->updateFlags |= ChannelUpdateFrequency;
      break;
    case EffectTonePorta:
      if (Rule(song, SongRulePortaTarget)) TonePortaStep(song, c);
      else ChannelTonePorta(c);
      break;
    case EffectVibrato:
      ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
      VibratoAdvance(c);
      break;
    case EffectTonePortaSlide:
      if (Rule(song, SongRulePortaTarget)) TonePortaStep(song, c);
      else ChannelTonePorta(c);
      VolumeSlide(c);
      break;
    case EffectVibratoSlide:
      ChannelVibrato(c, Rule(song, SongRuleVibratoFine));
      VibratoAdvance(c);
      VolumeSlide(c);
      break;
    case EffectTremolo: ChannelTremolo(c, Rule(song, SongRuleTremor)); break;
    case EffectVolumeSlide: VolumeSlide(c); break;
    case EffectGlobalSlide:
      song->globalVolume = NibbleSlide(song->globalVolume,
                                       Rule(song, SongRuleGlobalVolume) ? c->globalSlideMemory : song->globalVolumeSlide,
                                       VolumeFull);
      break;
    case EffectPanningSlide:
      c->panning = NibbleSlide(c->panning, c->panningSlideMemory, 255);
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case EffectRetrigger:
      if (Rule(song, SongRuleRetrigger)) {
        RetriggerStep(song, c, look, cell);
        break;
      }
      if (c->retrigInterval != 0 && song->tick % c->retrigInterval == 0) {
        RetriggerVolume(c);
        c->updateFlags |= ChannelUpdateTrigger;
      }
      break;
    case EffectTremor:
      if (Rule(song, SongRuleTremor)) ChannelTremorStep(c);
      else ChannelTremor(c);
      break;
    case EffectKeyOff:
      if (Rule(song, SongRuleKeyOffTick) && param != 0 && Elapsed(song) == (param & 31)) c->keyReleased = 1;
      break;
    case EffectExtended:
      switch (x) {
        case ExtendedRetrigger:
          if (y == 0 || Elapsed(song) % y != 0) break;
          if (Rule(song, SongRuleRetrigger)) {
            if (c->lastNote != 0) NoteStart(song, c, look, c->lastNote, nullptr);
            ChannelInstrumentRestart(c);
            break;
          }
          c->updateFlags |= ChannelUpdateTrigger | ChannelUpdateFrequency | ChannelUpdateVolume;
          break;
        case ExtendedNoteCut:
          if (Elapsed(song) == y) SetVolume(c, 0);
          break;
        case ExtendedNoteDelay:
          if (Rule(song, SongRuleNoteDelay)) {
            if (y != 0 && Elapsed(song) == y) DelayedNote(song, c, cell, look);
            break;
          }
          if (song->tick == y) {
            ChannelInstrumentReset(c, look.sample);
            c->period = c->notePeriod;
            c->updateFlags |= ChannelUpdateFrequency;
            if (cell.volume != 0) ChannelVolumeColumn(c, cell.volume);
            c->updateFlags |= ChannelUpdateTrigger;
          } else {
            c->updateFlags &= (uint8_t)~MovementBits;
          }
          break;
        default: break;
      }
      break;
    default: break;
  }
}

}  // namespace

void ChannelVolumeColumn(Channel* c, uint8_t v) {
  const uint8_t y = v & 15;
  if (v >= 0x10 && v <= 0x50) {
    SetVolume(c, v - 16);
    return;
  }
  switch (v >> 4) {
    case ColumnSlideDown:
    case ColumnFineDown: SetVolume(c, SlideDown(c->volume, y)); break;
    case ColumnSlideUp:
    case ColumnFineUp: SetVolume(c, SlideUp(c->volume, y, VolumeFull)); break;
    case ColumnVibratoSpeed: c->vibratoSpeed = y; break;
    case ColumnVibratoDepth: c->vibratoDepth = y; break;
    case ColumnPanning:
      c->panning = y * 16;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case ColumnPanningLeft:
      c->panning -= y;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case ColumnPanningRight:
      c->panning += y;
      c->updateFlags |= ChannelUpdatePanning;
      break;
    case ColumnTonePorta:
      if (y != 0) c->portaSpeed = (uint8_t)(y * 16);
      c->portaTarget = c->notePeriod;
      c->updateFlags &= (uint8_t)~ChannelUpdateTrigger;
      break;
    default: break;
  }
}

namespace {

// Tick 0 of the volume column with the later-tick commands left to later ticks.
void VolumeColumnFirstTick(const Song* song, Channel* c, uint8_t v) {
  const uint8_t y = v & 15;
  switch (v >> 4) {
    case ColumnSlideDown:
    case ColumnSlideUp:
    case ColumnVibratoDepth:
    case ColumnPanningLeft:
    case ColumnPanningRight: return;
    case ColumnVibratoSpeed: Memorize(c->vibratoSpeed, y); return;
    case ColumnTonePorta:
      if (Rule(song, SongRulePortaTarget)) {
        if (y != 0) c->portaSpeed = (uint8_t)(y * 16);
        return;
      }
      break;
    default: break;
  }
  ChannelVolumeColumn(c, v);
}

// Tick 0 of one channel by FastTracker 2's order: the instrument number is remembered first; then
// a delayed note waits, a tone portamento only aims, K00 only keys off, an instrument number
// alone restores the playing sample, and otherwise the note starts.
void ChannelRowStart(Song* song, Channel* c, const PatternCell& cell, RowState& rowState) {
  if (cell.instrument != 0) c->instrumentNumber = cell.instrument <= 128 ? cell.instrument : 0;
  Lookup look = LookupInstrument(song, c);
  const int32_t saved[3] = {c->volume, c->period, c->panning};
  if (!Rule(song, SongRuleTremor)) {
    if (c->lastEffect == EffectTremolo && cell.effect != EffectTremolo) c->volume += c->volumeDelta;
    c->volumeDelta = 0;
  } else if ((c->lastEffect == EffectTremor || c->lastEffect == EffectTremolo) && cell.effect != c->lastEffect) {
    c->volumeDelta = 0;  // what tremor or tremolo left playing ends with their last row
  }
  c->lastEffect = cell.effect;
  c->periodDelta = 0;
  c->updateFlags = ChannelUpdateFrequency | ChannelUpdateVolume;
  const bool delayed = Rule(song, SongRuleNoteDelay) && IsExtended(cell, ExtendedNoteDelay) && (cell.parameter & 15) != 0;
  if (!delayed) {
    const bool restart = Rule(song, SongRuleRetrigger) && cell.effect == EffectExtended && cell.parameter == 0x90;
    const bool porta = !restart && (cell.effect == EffectTonePorta || cell.effect == EffectTonePortaSlide ||
                                    (cell.volume >> 4) == ColumnTonePorta);
    const bool keyOff = cell.effect == EffectKeyOff && (cell.parameter == 0 || !Rule(song, SongRuleKeyOffTick));
    const bool keyRelease = keyOff && Rule(song, SongRuleKeyOffTick);
    if (porta) {
      if (cell.note == NoteKeyOff) {
        KeyOff(song, c, look.instrument);
      } else if (IsNote(cell.note)) {
        if (Rule(song, SongRulePortaTarget)) {
          PortaTargetSet(song, c, cell.note);
        } else {
          const int32_t n = Clamp(cell.note + look.sample->relativeNote - 1, 0, 119);
          c->portaTarget = NotePeriod(song, n, look.sample->finetune);
          c->notePeriod = c->portaTarget;
        }
      }
      if (cell.instrument != 0) {
        DefaultRestore(c);
        ChannelInstrumentRestart(c);
      }
    } else if (!IsNote(cell.note) && cell.note != NoteKeyOff && !restart) {
      if (cell.instrument != 0) {
        DefaultRestore(c);
        ChannelInstrumentRestart(c);
      }
    } else {
      if (cell.note == NoteKeyOff) {
        KeyOff(song, c, look.instrument);
      } else {
        const uint8_t note = IsNote(cell.note) ? cell.note : c->lastNote;
        if (note != 0) NoteStart(song, c, look, note, &cell);
      }
      if (cell.instrument != 0) {
        DefaultRestore(c);
        if (cell.note != NoteKeyOff) ChannelInstrumentRestart(c);
      }
    }
    if (cell.volume != 0) {
      if (Rule(song, SongRuleVolumeColumnTicks)) VolumeColumnFirstTick(song, c, cell.volume);
      else ChannelVolumeColumn(c, cell.volume);
    }
    if (keyRelease) c->keyReleased = 1;
    else if (keyOff) KeyOff(song, c, look.instrument);
    EffectRowStart(song, c, cell, look, saved, rowState);
  }
  EnvelopesAndFadeout(song, c, look.instrument, true);
  ChannelAutoVibrato(c, look.instrument, Rule(song, SongRuleAutoVibrato));
  if (Rule(song, SongRuleGlobalVolume)) c->updateFlags |= ChannelUpdateVolume;
  ChannelUpdateVoice(c, look.sample, song);
}

// Where the song goes after this row by the shared break row: a loop jump stays in the pattern
// and drops the row's position jump; else a position jump or the pattern's end takes the break row.
void NextPositionByBreakRow(Song* song) {
  int32_t row = song->row + 1;
  int32_t order = song->orderPosition;
  if (song->loopJump) {
    row = song->breakRow;
    song->loopJump = 0;
    song->positionJump = 0;
    song->jumpOrder = -1;
  }
  if (row >= RowCountAt(song, order) || song->positionJump) {
    row = song->breakRow;
    song->breakRow = 0;
    song->positionJump = 0;
    order = song->jumpOrder >= 0 ? song->jumpOrder : order + 1;
    if (order >= song->songLength) order = song->restartPosition;
    if (order < 0 || order >= song->songLength) order = 0;
  }
  song->jumpOrder = -1;
  song->nextRow = row;
  song->nextOrder = order;
}

}  // namespace

void SongRowStart(Song* song) {
  song->nextOrder = -1;
  song->nextRow = -1;
  song->jumpOrder = -1;
  const PatternCell* cells = RowCells(song);
  RowState rowState = {false};
  const int32_t channels = ChannelsOf(song);
  for (int32_t i = 0; i < channels; ++i) {
    Channel* c = &ChannelTable[i];
    const PatternCell& cell = cells[i];
    if (Rule(song, SongRuleRowStart)) {
      ChannelRowStart(song, c, cell, rowState);
      continue;
    }
    const bool hasNote = IsNote(cell.note);
    const bool tonePortaRow = cell.effect == EffectTonePorta || cell.effect == EffectTonePortaSlide;
    if (cell.instrument != 0 && !tonePortaRow) c->instrument = (uint8_t)(cell.instrument - 1);
    if (hasNote && !tonePortaRow) c->note = (uint8_t)(cell.note - 1);
    Lookup look = LookupInstrument(song, c);
    const int32_t saved[3] = {c->volume, c->period, c->panning};

    if (c->lastEffect == EffectTremolo && cell.effect != EffectTremolo) c->volume += c->volumeDelta;
    c->lastEffect = cell.effect;
    c->volumeDelta = 0;
    c->updateFlags = 0;

    if (hasNote) {
      // Notes pushed outside the tables by a relative note play at the nearest end.
      const int32_t realNote = Clamp(cell.note + look.sample->relativeNote - 1, 0, 119);
      c->realNote = (uint8_t)realNote;
      c->notePeriod = NotePeriod(song, realNote, look.sample->finetune);
      if (!tonePortaRow) c->period = c->notePeriod;
      c->updateFlags = ChannelUpdateTrigger;
    }
    c->periodDelta = 0;
    c->updateFlags |= ChannelUpdateFrequency | ChannelUpdateVolume;
    if (cell.instrument != 0) ChannelInstrumentReset(c, look.sample);
    if (cell.volume != 0) ChannelVolumeColumn(c, cell.volume);
    if (cell.note == NoteKeyOff || cell.effect == EffectKeyOff) c->keyReleased = 1;
    EnvelopesAndFadeout(song, c, look.instrument, true);
    EffectRowStart(song, c, cell, look, saved, rowState);
    ChannelAutoVibrato(c, look.instrument);
    ChannelUpdateVoice(c, look.sample, song);
  }
}

void SongTickEffects(Song* song) {
  const PatternCell* cells = RowCells(song);
  const int32_t channels = ChannelsOf(song);
  for (int32_t i = 0; i < channels; ++i) {
    Channel* c = &ChannelTable[i];
    const PatternCell& cell = cells[i];
    Lookup look = LookupInstrument(song, c);
    if (!Rule(song, SongRuleTremor)) c->volumeDelta = 0;
    c->periodDelta = 0;
    c->updateFlags = 0;
    EnvelopesAndFadeout(song, c, look.instrument, false);
    VolumeColumnLater(song, c, cell.volume);
    EffectLater(song, c, cell, look);
    ChannelAutoVibrato(c, look.instrument, Rule(song, SongRuleAutoVibrato));
    if (Rule(song, SongRuleGlobalVolume)) c->updateFlags |= ChannelUpdateVolume;
    ChannelUpdateVoice(c, look.sample, song);
  }
}

void SongTick(Song* song) {
  if (song->tick != 0) {
    SongTickEffects(song);
  } else {
    if (song->nextOrder >= 0) song->orderPosition = song->nextOrder;
    if (song->nextRow >= 0) song->row = song->nextRow;
    // A break past the end of the target pattern starts that pattern from its first row.
    if (song->row >= RowCountAt(song, song->orderPosition)) song->row = 0;
    SongRowStart(song);
    if (Rule(song, SongRulePatternJumps)) NextPositionByBreakRow(song);
    if (song->nextRow == -1) {
      song->nextRow = song->row + 1;
      if (song->nextRow >= RowCountAt(song, song->orderPosition)) {
        int32_t next = song->orderPosition + 1;
        if (next >= song->songLength) next = song->restartPosition;
        if (next < 0 || next >= song->songLength) next = 0;
        song->nextOrder = next;
        song->nextRow = 0;
      }
    }
  }
  song->tick += 1;
  if (song->tick >= song->speed + song->patternDelayTicks) {
    song->patternDelayTicks = 0;
    song->tick = 0;
  }
}
