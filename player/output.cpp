// Audio output: pre-fill, the looping device buffer, the mixing thread and the position reports.
#include "player/output.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "player/channel.h"
#include "player/heap.h"
#include "player/mixer.h"
#include "player/module_stream.h"
#include "player/replay.h"

int32_t BlockFrames = 884;
int32_t RingFrames = 88400;
int32_t BlockCount = 100;
int16_t* PcmRing = nullptr;
float* MixBuffer = nullptr;
PositionReport* PositionReports = nullptr;
int32_t WriteBlock = 0;
std::atomic<int32_t> HeardBlock{0};
Song* PlayingSong = nullptr;
std::atomic<uint8_t> StopRequested{0};
std::atomic<uint8_t> MixBusy{0};
std::atomic<uint8_t> ThreadExited{1};
PlatformThread* MixThreadHandle = nullptr;
std::atomic<uint32_t> SoundLateTimes{0};
std::atomic<uint64_t> SoundLateFrames{0};
uint32_t (*OutputPositionSource)() = PlatformAudioGetPosition;

namespace {

void* MixBufferBlock = nullptr;  // the allocation MixBuffer is aligned inside
bool DeviceOpen = false;
bool HeaderPrepared = false;
// Bytes the device has played since the write, counted past the device's 32-bit wrap.
uint64_t PlayedBytes = 0;
uint32_t LastDevicePosition = 0;
// The device's block counted from the write (not modulo the ring) just past the newest music.
uint64_t WrittenEnd = 0;

constexpr uint32_t MixPassSleepMs = 5;  // between the mixing thread's passes: a quarter of a block

bool RateUsable(int32_t rate) { return rate >= 1000 && rate <= 384000; }

void ReleaseBuffers() {
  PlayerRelease(MixBufferBlock);
  MixBufferBlock = nullptr;
  MixBuffer = nullptr;
  PlayerRelease(PcmRing);
  PcmRing = nullptr;
  PlayerRelease(PositionReports);
  PositionReports = nullptr;
}

bool AllocateBuffers() {
  PositionReports = static_cast<PositionReport*>(PlayerCalloc((size_t)BlockCount, sizeof(PositionReport)));
  PcmRing = static_cast<int16_t*>(PlayerCalloc((size_t)RingFrames, 4));
  MixBufferBlock = PlayerCalloc((size_t)BlockFrames * 8 + 256, 1);
  if (PositionReports == nullptr || PcmRing == nullptr || MixBufferBlock == nullptr) {
    ReleaseBuffers();
    return false;
  }
  MixBuffer = reinterpret_cast<float*>(((uintptr_t)MixBufferBlock + 15) & ~(uintptr_t)15);
  return true;
}

}  // namespace

void PlayerPrepareRate(int32_t rate) {
  OutputRate = rate;
  BlockFrames = (rate * 20 / 1000 + 3) & ~3;
  RingFrames = (BufferMilliseconds / 20) * BlockFrames * 2;
  BlockCount = RingFrames / BlockFrames;
  MixerPrepare(rate);
}

bool PlayerOpenOutput(int32_t rate, int32_t bits) {
  if (!PlayerHasStream()) return false;
  PlayerCloseOutput();
  if (!RateUsable(rate)) return false;
  if (!PlatformAudioOpen((uint32_t)rate)) return false;
  DeviceOpen = true;
  PlayerPrepareRate(rate);
  return true;
}

void PlayerCloseOutput() {
  if (PlayingSong != nullptr) SongStop(PlayingSong);
  if (!DeviceOpen) return;
  PlatformAudioReset();
  PlatformAudioClose();
  DeviceOpen = false;
}

void SongPlaybackReset(Song* song) {
  song->globalVolume = song->initialGlobalVolume;
  song->nextOrder = -1;
  song->nextRow = -1;
  song->speed = song->defaultSpeed;
  song->row = 0;
  song->orderPosition = 0;
  song->samplesToTick = 0;
  song->tick = 0;
  song->patternDelayTicks = 0;
  song->breakRow = 0;
  song->jumpOrder = -1;
  song->loopJump = 0;
  song->positionJump = 0;
  // A tempo of 0 would give ticks of no length; such a file plays at the usual 125 BPM.
  SongSetTempo(song, song->defaultBpm > 0 ? song->defaultBpm : 125);
  MixerPrepare(OutputRate);  // every voice silent, so a replay does not carry old notes
  const int32_t channels = song->channelCount < ChannelMax ? (int32_t)song->channelCount : (int32_t)ChannelMax;
  for (int32_t i = 0; i < channels; ++i) {
    std::memset(&ChannelTable[i], 0, sizeof(Channel));
    ChannelTable[i].voice = &VoiceTable[i];
  }
}

bool SongRenderBegin(Song* song) {
  if (song == nullptr) return false;
  SongStop(song);
  SongPlaybackReset(song);
  if (!AllocateBuffers()) return false;
  PlayingSong = song;
  WriteBlock = 0;
  HeardBlock = 0;
  return true;
}

bool SongPlay(Song* song) { return SongPlayFrom(song, 0, 0); }

bool SongPlayFrom(Song* song, int32_t order, int32_t row) {
  if (song == nullptr) return false;
  SongStop(song);
  if (!DeviceOpen) return false;
  SongPlaybackReset(song);
  // The first row played is taken from here, as after a pattern jump.
  if (order != 0 || row != 0) {
    song->nextOrder = order;
    song->nextRow = row;
  }
  if (!AllocateBuffers()) return false;
  PlayingSong = song;
  PlatformAudioPrepare(PcmRing, (uint32_t)RingFrames * 4);
  HeaderPrepared = true;
  // Blocks and reports start together with the device at frame 0 of the ring.
  WriteBlock = 0;
  HeardBlock = 0;
  do {
    MixBlock();
  } while (WriteBlock != 0);
  // Played bytes are counted from the device's count before it starts (0 after its reset).
  PlayedBytes = 0;
  LastDevicePosition = OutputPositionSource();
  WrittenEnd = (uint64_t)BlockCount;
  SoundLateTimes = 0;
  SoundLateFrames = 0;
  // A device that refuses the buffer, or no thread to keep it filled, would leave the show
  // silent or looping the first two seconds: the song does not start.
  if (!PlatformAudioWrite()) {
    SongStop(song);
    return false;
  }
  StopRequested = 0;
  ThreadExited = 0;  // before the thread exists, so that a quick SongStop still waits for it
  MixThreadHandle = PlatformCreatePassThread(MixThreadPass, MixPassSleepMs);
  if (MixThreadHandle == nullptr) {
    ThreadExited = 1;
    SongStop(song);
    return false;
  }
  PlatformSetThreadTimeCritical(MixThreadHandle);
  return true;
}

bool SongStop(Song* song) {
  if (song == nullptr) return false;
  StopRequested = 1;
  while (MixBusy) {
  }
  if (MixThreadHandle != nullptr) {
    while (!ThreadExited) PlatformSleep(50);
    PlatformCloseThread(MixThreadHandle);
    MixThreadHandle = nullptr;
  }
  if (HeaderPrepared) {
    // Silence first: the device would otherwise go on looping the ring's last contents.
    PlatformAudioReset();
    PlatformAudioUnprepare();
    HeaderPrepared = false;
  }
  PlayingSong = nullptr;
  ReleaseBuffers();
  MixerPrepare(OutputRate);
  return true;
}

bool SoundLateSummary(char* text, size_t size) {
  const uint32_t times = SoundLateTimes;
  if (times == 0 || OutputRate <= 0) return false;
  const double seconds = (double)SoundLateFrames / OutputRate;
  std::snprintf(text, size, "the music fell behind the sound device %u time%s: %.2f s of it went unheard, "
                "old sound and silence playing instead", times, times == 1 ? "" : "s", seconds);
  return true;
}

int32_t SongGetOrder(Song* song) {
  if (song == nullptr || PlayingSong == nullptr || PositionReports == nullptr) return 0;
  return PositionReports[HeardBlock.load()].order;
}

int32_t SongGetRow(Song* song) {
  if (song == nullptr || PlayingSong == nullptr || PositionReports == nullptr) return 0;
  return PositionReports[HeardBlock.load()].row;
}

namespace {

// One block of the replay: ticks where they fall, and between them each piece handed to `mix`
// (frames from `done` on, `piece` long); the block's report; the next block.
template <typename Mix>
[[gnu::always_inline]] inline void RunBlock(Song* song, Mix mix) {
  int32_t left = song->samplesToTick;
  int32_t done = 0;
  while (done < BlockFrames) {
    if (left <= 0) {
      (song->tickRoutine != nullptr ? song->tickRoutine : SongTick)(song);
      left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
    }
    const int32_t piece = left < BlockFrames - done ? left : BlockFrames - done;
    mix(done, piece);
    done += piece;
    left -= piece;
  }
  PositionReports[WriteBlock].order = (uint8_t)song->orderPosition;
  PositionReports[WriteBlock].row = (uint8_t)song->row;
  song->samplesToTick = left;
}

void NextBlock() {
  WriteBlock += 1;
  if (WriteBlock >= BlockCount) WriteBlock = 0;
}

}  // namespace

void MixBlock() {
  // Every block is mixed in the same floats: they stay in the first-level cache.
  float* out = MixBuffer;
  std::memset(out, 0, (size_t)BlockFrames * 2 * sizeof(float));
  RunBlock(PlayingSong, [out](int32_t done, int32_t piece) { MixVoices(out + (size_t)done * 2, piece); });
  MixToPcm16(PcmRing + (size_t)WriteBlock * BlockFrames * 2, out, BlockFrames);
  NextBlock();
}

void MixBlockFloat() {
  float* out = MixBuffer;
  std::memset(out, 0, (size_t)BlockFrames * 2 * sizeof(float));
  RunBlock(PlayingSong, [out](int32_t done, int32_t piece) { MixVoices(out + (size_t)done * 2, piece); });
  NextBlock();
}

void SkipBlock() {
  float* out = MixBuffer;
  RunBlock(PlayingSong, [out](int32_t done, int32_t piece) { MixVoicesAdvance(out + (size_t)done * 2, piece); });
  NextBlock();
}

void MixBlockStems(float* const* stems, int32_t stemCount, uint8_t* sounded) {
  // A channel plays on its voice and on that voice's partner 32 places on, where the channel moves
  // when a note starts over one still sounding (the old one fades on the first). The stems are
  // not cleared here: the caller keeps them cleared, which costs nothing for the many channels
  // silent for long stretches.
  const int32_t channels = stemCount < VoiceCount / 2 ? stemCount : VoiceCount / 2;
  for (int32_t c = 0; c < stemCount; ++c) sounded[c] = 0;
  RunBlock(PlayingSong, [stems, channels, sounded](int32_t done, int32_t piece) {
    for (int32_t c = 0; c < channels; ++c) {
      if (VoiceTable[c].sample == nullptr && VoiceTable[c + VoiceCount / 2].sample == nullptr) continue;
      sounded[c] = 1;
      MixOneVoice(c, stems[c] + (size_t)done * 2, piece);
      MixOneVoice(c + VoiceCount / 2, stems[c] + (size_t)done * 2, piece);
    }
  });
  NextBlock();
}

namespace {

// The thread was held up until the device had played all the music written ahead and went on
// around the ring into blocks heard before. The block the device is in becomes silence, and the
// music goes on from where it stopped in the blocks after it: late sound is lost as silence, never
// heard twice, and the ring's modulo cannot hide whole laps.
void Resynchronise(uint64_t deviceBlock) {
  Song* song = PlayingSong;
  const int32_t at = (int32_t)(deviceBlock % (uint64_t)BlockCount);
  // From the newest music's end to the end of the device's block nothing new was heard.
  SoundLateFrames += (deviceBlock + 1 - WrittenEnd) * (uint64_t)BlockFrames;
  SoundLateTimes += 1;
  MixBusy = 1;
  std::memset(PcmRing + (size_t)at * BlockFrames * 2, 0, (size_t)BlockFrames * 4);
  // Silence reports where the music will resume, as the block before it would have.
  PositionReports[at].order = (uint8_t)song->orderPosition;
  PositionReports[at].row = (uint8_t)song->row;
  HeardBlock = at;
  WriteBlock = at + 1 >= BlockCount ? 0 : at + 1;
  while (WriteBlock != at && !StopRequested) MixBlock();
  WrittenEnd = deviceBlock + (uint64_t)BlockCount;
  MixBusy = 0;
}

}  // namespace

bool MixThreadPass() {
  if (StopRequested) {
    ThreadExited = 1;
    return false;
  }
  const uint32_t position = OutputPositionSource();
  PlayedBytes += (uint32_t)(position - LastDevicePosition);
  LastDevicePosition = position;
  const uint64_t deviceBlock = PlayedBytes / 4 / (uint64_t)BlockFrames;
  if (deviceBlock >= WrittenEnd) {
    Resynchronise(deviceBlock);
    return true;
  }
  const int32_t played = (int32_t)(deviceBlock % (uint64_t)BlockCount);
  while (played != WriteBlock && !StopRequested) {
    MixBusy = 1;
    MixBlock();
    WrittenEnd += 1;
    int32_t heard = HeardBlock + 1;
    HeardBlock = heard >= BlockCount ? 0 : heard;
    MixBusy = 0;
  }
  return true;
}
