// What the loader promises about every song it returns: the limits the replay engine relies on.
#include "fuzz/song_check.h"

#include <cstdint>

#include "player/song.h"

// Tests each promise in turn and traps on the first one that fails. Counts are checked before the
// loops that use them, so no loop runs on an unchecked bound.
NOT_FUZZED void CheckSong(const Song* song) {
  Check(song->channelCount >= 1 && song->channelCount <= 32);
  Check(song->songLength >= 1 && song->songLength <= 256);
  Check(song->restartPosition >= 0 && song->restartPosition < song->songLength);
  Check(song->defaultBpm >= 1 && song->defaultBpm <= 255);
  Check(song->patternCount >= 1 && song->patternCount <= 256 && song->patterns);
  // Every order entry must name an existing pattern. patternCount was bounded just above, so this
  // comparison uses a checked limit.
  for (int32_t i = 0; i < song->songLength; i++) Check(song->orderTable[i] < song->patternCount);
  for (int32_t p = 0; p < song->patternCount; p++) {
    const Pattern& pattern = song->patterns[p];
    Check(pattern.rowCount >= 1 && pattern.rowCount <= 1024 && pattern.cells);
    // A pattern holds rowCount × channelCount cells. At the limits that is 1024 × 32 = 32768,
    // which fits easily in int32_t.
    for (int32_t c = 0; c < pattern.rowCount * song->channelCount; c++) {
      const PatternCell& cell = pattern.cells[c];
      Check(cell.note <= NoteMax || cell.note == NoteKeyOff);
      Check(cell.instrument <= 128);
    }
  }
  Check(song->instrumentCount >= 0 && song->instrumentCount <= 128);
  Check(song->instrumentCount == 0 || song->instruments);
  for (int32_t i = 0; i < song->instrumentCount; i++) {
    const Instrument& in = song->instruments[i];
    Check(in.sampleCount >= 0 && in.sampleCount <= InstrumentSampleMax);
    // All InstrumentSampleMax slots are walked, not only the first sampleCount. Unused slots must
    // point at EmptySample, so no slot is ever null.
    for (int32_t j = 0; j < InstrumentSampleMax; j++) {
      const Sample* s = in.samples[j];
      Check(s != nullptr);
      if (j >= in.sampleCount) {
        Check(s == &EmptySample);
        continue;
      }
      Check((s->data != nullptr) == (s->length > 0));
      // A non-empty sample must be 16-bit and have a nonzero loop length, even when its loop mode
      // is none.
      Check(s->length == 0 || (s->bits == 16 && s->loopLength > 0));
      // The sum is taken in 64 bits, so a large loop start plus a large loop length cannot wrap
      // around to a small total and pass.
      Check(uint64_t(s->loopStart) + s->loopLength <= s->length);
      Check(s->loopMode == LoopModeNone || s->loopMode == LoopModeForward || s->loopMode == LoopModePingPong);
      Check(s->loopMode != LoopModeNone || s->loopStart == 0);
      Check(s->volume <= 64);
    }
    // The volume and panning envelope fields are gathered into parallel two-entry arrays, so that
    // one loop checks both envelopes.
    const EnvelopePoint* points[2] = {in.volumePoints, in.panningPoints};
    const uint8_t counts[2] = {in.volumePointCount, in.panningPointCount};
    const uint8_t types[2] = {in.volumeType, in.panningType};
    const uint8_t sustains[2] = {in.volumeSustain, in.panningSustain};
    const uint8_t loops[2][2] = {{in.volumeLoopStart, in.volumeLoopEnd}, {in.panningLoopStart, in.panningLoopEnd}};
    for (int e = 0; e < 2; e++) {
      Check(counts[e] <= EnvelopePointMax);
      // An envelope with no points may have no type flags set.
      Check(counts[e] >= 1 || types[e] == 0);
      for (int32_t k = 0; k < counts[e]; k++) {
        Check(points[e][k].y <= 64);
        // Point x values must never decrease; equal neighbours are allowed.
        Check(k == 0 || points[e][k].x >= points[e][k - 1].x);
      }
      Check(!(types[e] & EnvelopeFlagSustain) || sustains[e] < counts[e]);
      Check(!(types[e] & EnvelopeFlagLoop) || (loops[e][0] < counts[e] && loops[e][1] < counts[e]));
    }
  }
}
