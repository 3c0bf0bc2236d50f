// Temporary stand-ins for the replay engine and audio output so that the loader links on its own.
// Weak, so the real SongTick, SongStop, OutputRate and MixBusy of replay.cpp and output.cpp win;
// this file is deleted once those land.
#include <cstdint>

#include "player/output.h"
#include "player/replay.h"
#include "player/song.h"

__attribute__((weak)) int32_t OutputRate = 44100;
__attribute__((weak)) volatile uint8_t MixBusy = 0;

__attribute__((weak)) void SongTick(Song* song) {}

__attribute__((weak)) bool SongStop(Song* song) { return song != nullptr; }
