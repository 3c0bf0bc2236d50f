// Audio output: the looping PCM ring, the mixing thread that refills it, and position reports.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "player/song.h"

struct PlatformThread;

struct PositionReport {
  uint8_t order;  // low byte of the song's orderPosition at the end of the block
  uint8_t row;    // low byte of row
};

enum : int32_t { BufferMilliseconds = 1000 };

extern int32_t BlockFrames;  // about 20 ms, a multiple of 4: 884 at 44100 Hz
extern int32_t RingFrames;   // 100 blocks, about 2 s
extern int32_t BlockCount;
extern int16_t* PcmRing;          // RingFrames stereo frames, left first
extern float* MixBuffer;          // one block of float frames, where MixBlock mixes; 16-byte aligned
extern PositionReport* PositionReports;  // one per block
extern int32_t WriteBlock;        // next block to mix
extern std::atomic<int32_t> HeardBlock;  // the report the getters return
extern Song* PlayingSong;
extern std::atomic<uint8_t> StopRequested;
extern std::atomic<uint8_t> MixBusy;
extern std::atomic<uint8_t> ThreadExited;
extern PlatformThread* MixThreadHandle;
// The mixing thread's own account since the song started: how often the device overtook it
// (played past the newest music written), and the frames of music that went unheard then, old
// sound and silence playing in their place. Read from any thread.
extern std::atomic<uint32_t> SoundLateTimes;
extern std::atomic<uint64_t> SoundLateFrames;

// Where the mixing thread reads the device's byte position (32 bits, wrapping): the platform's
// device, or a stand-in that tests use to bring the wrap near.
extern uint32_t (*OutputPositionSource)();

// Sets the rate-derived sizes (blocks, ring, ramp) and clears the voices; no device is touched.
void PlayerPrepareRate(int32_t rate);

// Opens the device for 16-bit stereo at `rate`; false when the stream callbacks are missing or
// the device refuses. `bits` is not used.
bool PlayerOpenOutput(int32_t rate, int32_t bits);
void PlayerCloseOutput();

// Starts playing from the beginning: pre-mixes the whole ring, starts the device and the thread.
// False, with nothing left playing, when the buffers, the device or the thread cannot be had.
bool SongPlay(Song* song);
// SongPlay from the start of that row of that order: the playback state of the song's start, the
// first row taken from there.
bool SongPlayFrom(Song* song, int32_t order, int32_t row);
// Ends the thread and silences the device, whatever song plays; false for a null song.
bool SongStop(Song* song);

// Order and row of the music being heard; 0 when nothing plays.
int32_t SongGetOrder(Song* song);
int32_t SongGetRow(Song* song);

// One line for the user when the device overtook the mixing thread since the song started: how
// often, and how much music went unheard. False, with `text` untouched, when it never did.
bool SoundLateSummary(char* text, size_t size);

// Playback state of a song at its start: position, speed, tempo, global volume, channels, voices.
void SongPlaybackReset(Song* song);

// Allocates the ring, mix buffer and reports for the current rate and sets PlayingSong, with no
// device and no thread (offline rendering); SongStop releases them.
bool SongRenderBegin(Song* song);

// Mixes block WriteBlock into PcmRing and advances WriteBlock.
void MixBlock();

// MixBlock with the block left as floats in MixBuffer, nothing written to the ring.
void MixBlockFloat();

// MixBlock with the replay run and the voices moved, nothing mixed: the state after it is the
// state after MixBlock, to the bit, at a fraction of the cost.
void SkipBlock();

// MixBlock with each channel's voices added into its own block of floats, stems[0..stemCount),
// channel 0 first, which the caller clears between blocks; nothing written to the ring or
// MixBuffer. sounded[c] is set to 1 where a voice of the channel was mixed and to 0 where none
// was: that stem was not touched.
void MixBlockStems(float* const* stems, int32_t stemCount, uint8_t* sounded);

// One pass of the mixing thread, which the platform runs 5 ms apart: mixes every block the device
// has finished. False, with ThreadExited set, once a stop has been asked for.
bool MixThreadPass();
