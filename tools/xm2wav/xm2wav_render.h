// Offline rendering of a loaded song to 16-bit stereo frames, with detection of the song's end.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/offline/wav_header.h"  // WavMaxFrames: 1073741814 frames, 24347.9 s at 44100 Hz
#include "player/song.h"

// Receives rendered frames in order: count interleaved left/right frames.
typedef void (*RenderSink)(void* user, const int16_t* frames, int32_t count);

// Set by a sink that cannot take more (a failed write): the render ends after that run of blocks.
extern bool RenderStopRequested;

// Renders `song` at the current output rate into the sink. With frameLimit >= 0 exactly that many
// frames; otherwise one pass through the order table: up to the first row start that repeats a
// row already played (outside a pattern loop), capped at maxFrames. Returns the frames rendered,
// or -1 when the buffers could not be allocated.
int64_t RenderSong(Song* song, int64_t frameLimit, int64_t maxFrames, RenderSink sink, void* user);

// Renders into a WAV file opened for writing and seekable; false when writing failed or the
// song would run past WavMaxFrames. A header that cannot be written stops it before rendering.
bool RenderWavFile(Song* song, int64_t frameLimit, int64_t maxFrames, int32_t rate, FILE* file, int64_t* frames);
