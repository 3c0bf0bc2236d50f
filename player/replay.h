// The replay engine: rows, ticks, cell decoding and every effect of the XM format.
#pragma once
#include <cstdint>

#include "player/channel.h"
#include "player/song.h"

// Stands in for an instrument number beyond the song's instruments; never changed.
extern const Instrument EmptyInstrument;

// One tick of the song (the song's tickRoutine).
void SongTick(Song* song);
// Tick 0 of a row, all channels.
void SongRowStart(Song* song);
// A later tick of the row, all channels.
void SongTickEffects(Song* song);
// Tick-0 action of a volume-column byte.
void ChannelVolumeColumn(Channel* channel, uint8_t volume);
