// Offline rendering through the block mixer, end-of-song detection and the WAV container.
#include "tools/xm2wav/xm2wav_render.h"

#include <cerrno>
#include <cstring>

#include "player/channel.h"
#include "player/output.h"
#include "player/replay.h"
#include "platform/fault/fault.h"

bool RenderStopRequested = false;

namespace {

Song* Rendered = nullptr;
int64_t TickFrame = 0;     // frame at which the next tick starts
int64_t EndFrame = -1;     // frame at which the song first repeats itself, -1 while unknown
uint8_t Visited[256][256 / 8];

bool InsidePatternLoop(const Song* song) {
  const int32_t channels = song->channelCount < ChannelMax ? (int32_t)song->channelCount : (int32_t)ChannelMax;
  for (int32_t i = 0; i < channels; ++i)
    if (ChannelTable[i].loopCounter != 0) return true;
  return false;
}

// Wraps the song's tick to note where each row starts and whether it was played before.
void WatchedTick(Song* song) {
  if (song->tick == 0 && EndFrame < 0) {
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->orderPosition;
    const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
    if (order >= 0 && order < 256 && row >= 0 && row < 256) {
      uint8_t& bits = Visited[order][row >> 3];
      const uint8_t bit = (uint8_t)(1u << (row & 7));
      if ((bits & bit) && !InsidePatternLoop(song)) EndFrame = TickFrame;
      bits |= bit;
    }
  }
  SongTick(song);
  TickFrame += song->samplesPerTick > 0 ? song->samplesPerTick : 1;
}

}  // namespace

int64_t RenderSong(Song* song, int64_t frameLimit, int64_t maxFrames, RenderSink sink, void* user) {
  if (!SongRenderBegin(song)) return -1;
  Rendered = song;
  TickFrame = 0;
  EndFrame = -1;
  std::memset(Visited, 0, sizeof Visited);
  song->tickRoutine = WatchedTick;
  auto limitNow = [&]() {
    if (frameLimit >= 0) return frameLimit;
    return EndFrame >= 0 && EndFrame < maxFrames ? EndFrame : maxFrames;
  };
  int64_t written = 0;
  // Frames mixed but not yet handed on, from block runBlock of the ring on: handed on in runs up to
  // the ring's end, so the file is written in a few large pieces without a copy in between.
  int32_t runBlock = 0;
  int64_t runFrames = 0;
  auto handOn = [&]() {
    if (runFrames > 0) sink(user, PcmRing + (size_t)runBlock * BlockFrames * 2, (int32_t)runFrames);
    runFrames = 0;
  };
  RenderStopRequested = false;
  while (written < limitNow() && !RenderStopRequested) {
    const int32_t block = WriteBlock;
    MixBlock();  // may find the end inside this block
    int64_t take = BlockFrames;
    if (take > limitNow() - written) take = limitNow() - written;
    if (take > 0) {
      if (runFrames == 0) runBlock = block;
      runFrames += take;
      written += take;
    }
    if (take < BlockFrames || WriteBlock == 0) handOn();  // the end, or the ring wraps
  }
  handOn();
  song->tickRoutine = SongTick;
  SongStop(song);
  Rendered = nullptr;
  return written;
}

namespace {

struct FileSink {
  FILE* file;
  bool failed;
  uint8_t bytes[4 * 4096];
};

void WriteFrames(void* user, const int16_t* frames, int32_t count) {
  FileSink* sink = static_cast<FileSink*>(user);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The file's byte order already: no copy (the copy was a tenth of the CPU time).
  if (count > 0 && (FaultFails(FaultFileWrite) || std::fwrite(frames, 4, (size_t)count, sink->file) != (size_t)count))
    sink->failed = RenderStopRequested = true;
#else
  // Little-endian whatever the host, a chunk at a time.
  while (count > 0) {
    const int32_t n = count < 4096 ? count : 4096;
    for (int32_t i = 0; i < 2 * n; ++i) {
      sink->bytes[2 * i] = (uint8_t)frames[i];
      sink->bytes[2 * i + 1] = (uint8_t)((uint16_t)frames[i] >> 8);
    }
    if (FaultFails(FaultFileWrite) || std::fwrite(sink->bytes, 4, (size_t)n, sink->file) != (size_t)n) {
      sink->failed = RenderStopRequested = true;
      return;
    }
    frames += 2 * n;
    count -= n;
  }
#endif
}

}  // namespace

bool RenderWavFile(Song* song, int64_t frameLimit, int64_t maxFrames, int32_t rate, FILE* file, int64_t* frames) {
  if (frameLimit > WavMaxFrames || (frameLimit < 0 && maxFrames > WavMaxFrames)) return false;
  // A pipe or FIFO cannot be gone back to for the sizes: it gets the largest sizes the header
  // holds, which readers take as "until the stream ends".
  const int saved = errno;
  const bool stream = std::fseek(file, 0, SEEK_CUR) != 0;
  errno = saved;
  uint8_t header[44];
  WavHeader(header, stream ? WavMaxFrames : 0, rate);
  static FileSink sink;
  sink.file = file;
  sink.failed = FaultFails(FaultFileWrite) || std::fwrite(header, 1, 44, file) != 44;
  if (sink.failed) return false;
  const int64_t n = RenderSong(song, frameLimit, maxFrames, WriteFrames, &sink);
  if (n < 0) return false;
  WavHeader(header, n, rate);
  if (!stream && (FaultFails(FaultFileWrite) || std::fseek(file, 0, SEEK_SET) != 0 ||
                  std::fwrite(header, 1, 44, file) != 44))
    sink.failed = true;
  *frames = n;
  return !sink.failed;
}
