// What a module holds, as JSON: its names and numbers, and its length as a render would write it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/song.h"
#include "tools/xm2wav/xm2wav_render.h"

// The JSON text (ending in a newline) for the loaded song, the file's bytes it was loaded from
// (for the names, which the player does not keep) and the span a render with the plan covers.
std::string SongInfoJson(const Song* song, const std::vector<uint8_t>& file, const RenderPlan& plan,
                         const SongSpan& span);
