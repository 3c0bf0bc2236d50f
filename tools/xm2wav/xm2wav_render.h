// Offline rendering of a loaded song to WAV: the song's end, the stretch asked for, the formats.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/offline/wav_header.h"  // WavMaxFrames: 1073741814 frames, 24347.9 s at 44100 Hz
#include "player/song.h"
#include "tools/xm2wav/wav_format.h"

// Receives rendered frames in order: count interleaved left/right frames.
typedef void (*RenderSink)(void* user, const int16_t* frames, int32_t count);

// Set by a sink that cannot take more (a failed write): the render ends after that run of blocks.
extern bool RenderStopRequested;

// Called every few blocks with the frames written so far and the frames to write (-1 while the
// song's end is not known); null for none.
extern void (*RenderProgress)(int64_t written, int64_t total);

// Renders `song` at the current output rate into the sink. With frameLimit >= 0 exactly that many
// frames; otherwise `loops` passes through the order table: each pass ends at the first row start
// that repeats a row played in it (outside a pattern loop), the whole capped at maxFrames. Returns
// the frames rendered, or -1 when the buffers could not be allocated.
int64_t RenderSong(Song* song, int64_t frameLimit, int64_t maxFrames, RenderSink sink, void* user, int32_t loops = 1);

// Renders into a WAV file opened for writing; false when writing failed or the song would run
// past WavMaxFrames. A header that cannot be written stops it before rendering.
bool RenderWavFile(Song* song, int64_t frameLimit, int64_t maxFrames, int32_t rate, FILE* file, int64_t* frames,
                   int32_t loops = 1);

// A place in the song: none, a time, or the first start of a row.
struct SongPlace {
  enum Kind : int32_t { None, Seconds, Row } kind = None;
  double seconds = 0.0;
  int32_t order = 0;
  int32_t row = 0;
};

// What to render beyond the song itself.
struct RenderPlan {
  int32_t rate = 44100;
  WavFormat format = WavS16;
  int32_t loops = 1;      // passes through the song
  double seconds = -1.0;  // the length from the start; below 0: to the end
  double fade = 0.0;      // seconds faded out at the end
  SongPlace start, end;
  int64_t maxFrames = 0;  // where a song that never repeats stops
};

// The frames a plan covers, on the timeline of a render from the song's beginning.
struct SongSpan {
  int64_t start = 0;
  int64_t end = 0;
  int64_t songEnd = 0;   // where `loops` passes end (or the cap)
  bool repeats = false;  // the song's end was found where it goes back to a row it played
  int32_t loopOrder = -1, loopRow = -1;  // the row it goes back to
};

// Runs the replay without mixing to find where the song ends and the plan's places; false with
// the reason when the span is empty, a row is never reached or the output could not hold it.
bool SongSpanOf(Song* song, const RenderPlan& plan, SongSpan* span, std::string* error);

// Whether the plain 16-bit path renders the plan: the song from its beginning, no fade, no stems.
bool RenderPlanIsPlain(const RenderPlan& plan, bool stems);

// Whether a render of the plan needs SongSpanOf first: a start, an end at a row, or a fade. Without
// one the span is from 0 to the end asked for, or (end -1) the song's own end, found while
// rendering.
bool RenderPlanNeedsSpan(const RenderPlan& plan);

// Renders span in plan's format into `mix` and, when stemCount > 0, each channel into stems[i]:
// stems sum to the mix (exactly in float; in integers to the mix's rounding, each stem taking the
// rounding of the sum so far). Files opened for writing; false when writing failed or the song ran
// past what the format holds. *frames: the frames written.
bool RenderWavFiles(Song* song, const RenderPlan& plan, const SongSpan& span, FILE* mix, FILE* const* stems,
                    int32_t stemCount, int64_t* frames);
