// What every part of the player shares about a song: the output rate, the tick length a tempo
// gives at that rate, and the silent sample.
#include "player/song.h"

#include <cstdint>

int32_t OutputRate = 44100;
Sample EmptySample = {};

void SongSetTempo(Song* song, int32_t bpm) {
  // A tempo below 1 would divide by zero; the tempo effect never sets one.
  if (bpm < 1) bpm = 1;
  song->bpm = bpm;
  // Single-precision constants, products in extended precision: the same result on x87 and SSE.
  long double frames = (1000.0f / (static_cast<long double>(bpm) * 0.4f)) * static_cast<long double>(OutputRate) *
                       0.001f;
  // At least one frame per tick, so that a block always advances.
  if (frames < 1) frames = 1;
  if (frames > INT32_MAX) frames = INT32_MAX;
  song->samplesPerTick = static_cast<int32_t>(frames);
}
