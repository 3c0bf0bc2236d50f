// Offline rendering through the block mixer: the song's end, the stretch asked for, the WAV formats
// and one file per channel.
#include "tools/xm2wav/xm2wav_render.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "player/channel.h"
#include "player/mixer.h"
#include "player/output.h"
#include "player/pcm_wide.h"
#include "player/replay.h"
#include "platform/fault/fault.h"
#include "tools/xm2wav/stem_encode.h"

bool RenderStopRequested = false;
void (*RenderProgress)(int64_t written, int64_t total) = nullptr;

namespace {

int64_t TickFrame = 0;  // frame at which the next tick starts
int64_t EndFrame = -1;  // frame at which the last pass ends, -1 while unknown
int32_t PassesLeft = 1;
int32_t LoopOrder = -1, LoopRow = -1;
const SongPlace* Wanted[2] = {nullptr, nullptr};  // rows looked for, and where they first start
int64_t WantedFrame[2] = {-1, -1};
uint8_t Visited[256][256 / 8];

bool InsidePatternLoop(const Song* song) {
  const int32_t channels = song->channelCount < ChannelMax ? (int32_t)song->channelCount : (int32_t)ChannelMax;
  for (int32_t i = 0; i < channels; ++i)
    if (ChannelTable[i].loopCounter != 0) return true;
  return false;
}

// Wraps the song's tick to note where each row starts and whether this pass played it before.
void WatchedTick(Song* song) {
  if (song->tick == 0) {
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->orderPosition;
    const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
    for (int k = 0; k < 2; ++k) {
      if (Wanted[k] != nullptr && WantedFrame[k] < 0 && Wanted[k]->order == order && Wanted[k]->row == row)
        WantedFrame[k] = TickFrame;
    }
    if (EndFrame < 0 && order >= 0 && order < 256 && row >= 0 && row < 256) {
      uint8_t& bits = Visited[order][row >> 3];
      const uint8_t bit = (uint8_t)(1u << (row & 7));
      if ((bits & bit) && !InsidePatternLoop(song)) {
        if (LoopOrder < 0) {
          LoopOrder = order;
          LoopRow = row;
        }
        // The next pass starts here: it has played nothing yet but this row.
        if (--PassesLeft <= 0) EndFrame = TickFrame;
        else std::memset(Visited, 0, sizeof Visited);
      }
      bits |= bit;
    }
  }
  SongTick(song);
  TickFrame += song->samplesPerTick > 0 ? song->samplesPerTick : 1;
}

// Starts a render with the song's end and the wanted rows watched.
bool BeginWatched(Song* song, int32_t loops, const SongPlace* first, const SongPlace* second) {
  if (!SongRenderBegin(song)) return false;
  TickFrame = 0;
  EndFrame = -1;
  PassesLeft = loops > 0 ? loops : 1;
  LoopOrder = LoopRow = -1;
  Wanted[0] = first != nullptr && first->kind == SongPlace::Row ? first : nullptr;
  Wanted[1] = second != nullptr && second->kind == SongPlace::Row ? second : nullptr;
  WantedFrame[0] = WantedFrame[1] = -1;
  std::memset(Visited, 0, sizeof Visited);
  song->tickRoutine = WatchedTick;
  return true;
}

void EndWatched(Song* song) {
  song->tickRoutine = SongTick;
  SongStop(song);
}

}  // namespace

int64_t RenderSong(Song* song, int64_t frameLimit, int64_t maxFrames, RenderSink sink, void* user, int32_t loops) {
  if (!BeginWatched(song, loops, nullptr, nullptr)) return -1;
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
    if (take < BlockFrames || WriteBlock == 0) {  // the end, or the ring wraps
      handOn();
      if (RenderProgress != nullptr) RenderProgress(written, frameLimit >= 0 || EndFrame >= 0 ? limitNow() : -1);
    }
  }
  handOn();
  EndWatched(song);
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

// A pipe or FIFO cannot be gone back to for the sizes.
bool IsStream(FILE* file) {
  const int saved = errno;
  const bool stream = std::fseek(file, 0, SEEK_CUR) != 0;
  errno = saved;
  return stream;
}

}  // namespace

bool RenderWavFile(Song* song, int64_t frameLimit, int64_t maxFrames, int32_t rate, FILE* file, int64_t* frames,
                   int32_t loops) {
  if (frameLimit > WavMaxFrames || (frameLimit < 0 && maxFrames > WavMaxFrames)) return false;
  // A stream gets the largest sizes the header holds, which readers take as "until the stream ends".
  const bool stream = IsStream(file);
  uint8_t header[44];
  WavHeader(header, stream ? WavMaxFrames : 0, rate);
  static FileSink sink;
  sink.file = file;
  sink.failed = FaultFails(FaultFileWrite) || std::fwrite(header, 1, 44, file) != 44;
  if (sink.failed) return false;
  const int64_t n = RenderSong(song, frameLimit, maxFrames, WriteFrames, &sink, loops);
  if (n < 0) return false;
  WavHeader(header, n, rate);
  if (!stream && (FaultFails(FaultFileWrite) || std::fseek(file, 0, SEEK_SET) != 0 ||
                  std::fwrite(header, 1, 44, file) != 44))
    sink.failed = true;
  *frames = n;
  return !sink.failed;
}

bool RenderPlanIsPlain(const RenderPlan& plan, bool stems) {
  return plan.format == WavS16 && plan.start.kind == SongPlace::None && plan.end.kind != SongPlace::Row &&
         plan.fade <= 0.0 && !stems;
}

bool RenderPlanNeedsSpan(const RenderPlan& plan) {
  return plan.start.kind != SongPlace::None || plan.end.kind == SongPlace::Row || plan.fade > 0.0;
}

bool SongSpanOf(Song* song, const RenderPlan& plan, SongSpan* span, std::string* error) {
  const bool needEnd = plan.end.kind == SongPlace::None && plan.seconds < 0.0;
  if (!BeginWatched(song, plan.loops, &plan.start, &plan.end)) {
    *error = "not enough memory";
    return false;
  }
  auto rowsPending = [&]() {
    return (Wanted[0] != nullptr && WantedFrame[0] < 0) || (Wanted[1] != nullptr && WantedFrame[1] < 0);
  };
  int64_t frame = 0;
  while (frame < plan.maxFrames) {
    const bool endKnown = EndFrame >= 0;
    if (endKnown && frame >= EndFrame) break;
    if (!(needEnd && !endKnown) && !rowsPending()) break;
    SkipBlock();
    frame += BlockFrames;
  }
  span->songEnd = EndFrame >= 0 && EndFrame < plan.maxFrames ? EndFrame : plan.maxFrames;
  span->repeats = EndFrame >= 0 && EndFrame <= plan.maxFrames;
  span->loopOrder = LoopOrder;
  span->loopRow = LoopRow;
  const int64_t found[2] = {WantedFrame[0], WantedFrame[1]};
  EndWatched(song);

  const int32_t rate = plan.rate;
  auto frameOf = [&](const SongPlace& place, int64_t foundFrame, const char* option, int64_t* at) {
    if (place.kind == SongPlace::Seconds) {
      *at = (int64_t)std::llround(place.seconds * rate);
      return true;
    }
    if (foundFrame >= 0 && foundFrame < span->songEnd) {
      *at = foundFrame;
      return true;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s %d:%d: the song never plays that row", option, place.order, place.row);
    *error = text;
    return false;
  };
  span->start = 0;
  if (plan.start.kind != SongPlace::None && !frameOf(plan.start, found[0], "--start", &span->start)) return false;
  if (plan.end.kind != SongPlace::None) {
    if (!frameOf(plan.end, found[1], "--end", &span->end)) return false;
  } else if (plan.seconds > 0.0) {
    span->end = span->start + (int64_t)std::llround(plan.seconds * rate);
  } else {
    span->end = span->songEnd;
  }
  if (span->end <= span->start) {
    char text[160];
    std::snprintf(text, sizeof text, "nothing to render: the end (%.3f s) is not after the start (%.3f s)",
                  (double)span->end / rate, (double)span->start / rate);
    *error = text;
    return false;
  }
  if (span->end - span->start > WavFramesMax(plan.format)) {
    *error = "longer than a WAV file of that format holds";
    return false;
  }
  return true;
}

namespace {

// n 16-bit samples in little-endian bytes.
void PutSamples16(uint8_t* to, const int16_t* values, int32_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(to, values, (size_t)n * 2);
#else
  for (int32_t i = 0; i < n; ++i) {
    to[2 * i] = (uint8_t)values[i];
    to[2 * i + 1] = (uint8_t)((uint16_t)values[i] >> 8);
  }
#endif
}

// n values of floats in the bytes of the wide formats.
void Encode(uint8_t* to, WavFormat format, const float* from, int32_t n) {
  if (format == WavF32) MixToFloat32(to, from, n);
  else MixToPcm24(to, from, n);
}

struct Output {
  FILE* file;
  bool stream;
};

bool WriteHeader(const Output& out, WavFormat format, int64_t frames, int32_t rate) {
  uint8_t header[WavHeaderMax];
  WavFormatHeader(header, format, out.stream ? WavFramesMax(format) : frames, rate);
  const size_t n = (size_t)WavHeaderBytes(format);
  return !FaultFails(FaultFileWrite) && std::fwrite(header, 1, n, out.file) == n;
}

}  // namespace

bool RenderWavFiles(Song* song, const RenderPlan& plan, const SongSpan& span, FILE* mix, FILE* const* stems,
                    int32_t stemCount, int64_t* frames) {
  const WavFormat format = plan.format;
  std::vector<Output> outputs;
  outputs.push_back({mix, IsStream(mix)});
  for (int32_t c = 0; c < stemCount; ++c) outputs.push_back({stems[c], IsStream(stems[c])});
  // An end of -1 is the song's own, found while rendering as the plain render finds it.
  const bool endKnown = span.end >= 0;
  int64_t total = endKnown ? span.end - span.start : 0;
  for (const Output& out : outputs)
    if (!WriteHeader(out, format, total, plan.rate)) return false;
  if (endKnown) {
    if (!SongRenderBegin(song)) return false;
    song->tickRoutine = SongTick;
  } else if (!BeginWatched(song, plan.loops, nullptr, nullptr)) {
    return false;
  }
  auto endNow = [&]() -> int64_t {
    if (endKnown) return span.end;
    return EndFrame >= 0 && EndFrame < plan.maxFrames ? EndFrame : plan.maxFrames;
  };

  const int32_t frameBytes = WavFrameBytes(format);
  const int32_t sampleBytes = frameBytes / 2;
  const size_t blockValues = (size_t)BlockFrames * 2;
  // Stems are mixed into cleared floats and come back cleared from the encoding.
  std::vector<float> stemValues(blockValues * (size_t)stemCount, 0.0f);
  std::vector<float*> stemBlocks((size_t)stemCount);
  for (int32_t c = 0; c < stemCount; ++c) stemBlocks[(size_t)c] = stemValues.data() + blockValues * (size_t)c;
  std::vector<uint8_t> sounded((size_t)stemCount);
  std::vector<int16_t> pcm(blockValues);
  std::vector<float*> soundingStems((size_t)stemCount);
  std::vector<uint8_t*> soundingBytes((size_t)stemCount);
  // Each output's bytes gather over several blocks, a block in each of up to 64 places, and go out
  // in one write of about 64 KiB: a write a stem a block was most of the time a stems render spent
  // in the system. A block shorter than the others (the start's) goes out alone, so that the others
  // keep to their places. The encodings store 8 bytes past their end.
  const size_t blockBytes = (size_t)BlockFrames * (size_t)frameBytes;
  const size_t places = std::min<size_t>(64, blockBytes < 65536 ? 65536 / blockBytes : 1);
  const size_t batchBytes = blockBytes * places;
  struct Batch {
    std::vector<uint8_t> bytes;
    uint64_t sounded = 0;  // the places a stem's sound was written in, which may not be zeros
  };
  std::vector<Batch> batches(outputs.size());
  for (Batch& b : batches) b.bytes.assign(batchBytes + 8, 0);
  size_t filled = 0;
  bool ok = true;
  auto flush = [&]() {
    for (size_t k = 0; k < outputs.size() && ok && filled > 0; ++k)
      ok = !FaultFails(FaultFileWrite) && std::fwrite(batches[k].bytes.data(), 1, filled, outputs[k].file) == filled;
    filled = 0;
  };
  // A fade needs the end known beforehand.
  int64_t fadeFrames = endKnown ? (int64_t)std::llround(plan.fade * plan.rate) : 0;
  if (fadeFrames > total) fadeFrames = total;
  const int64_t fadeFrom = span.end - fadeFrames;

  int64_t frame = 0;
  // Whole blocks before the start are run without mixing; the block the start falls in is mixed
  // whole, as a render from the beginning mixes it, and its frames before the start dropped.
  while (frame + BlockFrames <= span.start) {
    SkipBlock();
    frame += BlockFrames;
  }
  int32_t blocksSinceReport = 0;
  while (ok && frame < endNow()) {
    float* out = MixBuffer;
    if (stemCount > 0) MixBlockStems(stemBlocks.data(), stemCount, sounded.data());
    else MixBlockFloat();
    const int64_t end = endNow();  // the song's end may have been found in this block
    if (end > WavFramesMax(format) + span.start) {
      ok = false;
      break;
    }
    const int32_t from = (int32_t)((span.start > frame ? span.start : frame) - frame);
    const int32_t to = (int32_t)((end < frame + BlockFrames ? end : frame + BlockFrames) - frame);
    const int32_t first = 2 * from, count = 2 * (to - from);
    // The fade: each frame's gain falls evenly to 0 at the end. Applied to the stems before they
    // are summed, so that they still sum to the mix.
    if (fadeFrames > 0 && frame + to > fadeFrom) {
      for (int32_t f = from; f < to; ++f) {
        if (frame + f < fadeFrom) continue;
        const float gain = (float)((double)(span.end - (frame + f)) / (double)fadeFrames);
        if (stemCount > 0) {
          for (int32_t c = 0; c < stemCount; ++c) {
            if (!sounded[(size_t)c]) continue;
            stemBlocks[(size_t)c][2 * f] *= gain;
            stemBlocks[(size_t)c][2 * f + 1] *= gain;
          }
        } else {
          out[2 * f] *= gain;
          out[2 * f + 1] *= gain;
        }
      }
    }
    const size_t n = (size_t)count * (size_t)sampleBytes;
    if (filled + blockBytes > batchBytes || (filled > 0 && filled % blockBytes != 0)) flush();
    if (!ok) break;
    const size_t at = filled;
    const uint64_t place = (uint64_t)1 << (at / blockBytes);
    uint8_t* mixBytes = batches[0].bytes.data() + at;
    if (stemCount > 0) {
      // The mix is the stems' sum, channel by channel in order. A silent channel adds nothing and
      // its bytes are zeros, most often already there from the last time round.
      int32_t sounding = 0;
      for (int32_t c = 0; c < stemCount; ++c) {
        Batch& b = batches[(size_t)c + 1];
        if (sounded[(size_t)c]) {
          soundingStems[(size_t)sounding] = stemBlocks[(size_t)c] + first;
          soundingBytes[(size_t)sounding++] = b.bytes.data() + at;
          b.sounded |= place;
        } else if (b.sounded & place) {
          std::memset(b.bytes.data() + at, 0, blockBytes);  // the whole place: a short block's too
          b.sounded &= ~place;
        }
      }
      // In integers each stem is the rounding of the sum up to it less the rounding of the sum
      // before it: the stems then add up to the mix's own integers, where each stem's own
      // rounding would leave up to half a step a channel.
      EncodeStems(format, soundingStems.data(), soundingBytes.data(), sounding, mixBytes, count, MixerLanes);
      // The start's block: its frames before the start were mixed too, and not read. (Frames past
      // the end are only in the last block.)
      for (int32_t k = 0; k < sounding && first > 0; ++k)
        std::fill(soundingStems[(size_t)k] - first, soundingStems[(size_t)k], 0.0f);
    } else if (format == WavS16) {
      // The mixer's own conversion, so that the plain path's sound is this one's.
      MixToPcm16(pcm.data(), out + first, count / 2);
      PutSamples16(mixBytes, pcm.data(), count);
    } else {
      Encode(mixBytes, format, out + first, count);
    }
    filled += n;
    frame += BlockFrames;
    if (RenderProgress != nullptr && ++blocksSinceReport == 50) {
      blocksSinceReport = 0;
      const int64_t done = (frame < endNow() ? frame : endNow()) - span.start;
      RenderProgress(done, endKnown || EndFrame >= 0 ? endNow() - span.start : -1);
    }
  }
  if (ok) flush();
  total = endNow() - span.start;
  if (endKnown) SongStop(song);
  else EndWatched(song);
  *frames = total;
  for (const Output& out : outputs) {
    if (!ok) break;
    if (out.stream) continue;
    ok = !FaultFails(FaultFileWrite) && std::fseek(out.file, 0, SEEK_SET) == 0 && WriteHeader(out, format, total, plan.rate);
  }
  return ok;
}
