// The audio device on SDL: one looping buffer consumed by SDL's callback; the position is what
// the device is estimated to have played, behind what the callback has taken.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sdl/audio_clock.h"
#include "platform/sdl/sdl_backend.h"

namespace {

SDL_AudioDeviceID Device;
const uint8_t* LoopData;  // guarded by the device lock
uint32_t LoopBytes;
uint32_t ReadOffset;
bool Playing;
uint32_t BytesPerSecond;
// Guarded by the device lock: bytes taken since the write, and the last callback's size and time.
uint64_t Taken;
uint32_t CallbackBytes;
uint64_t CallbackCounter;

void AudioCallback(void*, Uint8* stream, int length) {
  uint32_t done = 0;
  uint32_t wanted = static_cast<uint32_t>(length);
  if (Playing && LoopData && LoopBytes) {
    while (done < wanted) {
      uint32_t piece = LoopBytes - ReadOffset;
      if (piece > wanted - done) piece = wanted - done;
      std::memcpy(stream + done, LoopData + ReadOffset, piece);
      done += piece;
      ReadOffset += piece;
      if (ReadOffset == LoopBytes) ReadOffset = 0;
    }
    Taken += wanted;
    CallbackBytes = wanted;
    CallbackCounter = SDL_GetPerformanceCounter();
  } else {
    std::memset(stream, 0, wanted);
  }
}

void SdlAudioFail(const char* why) {
  char text[400];
  // Said first for a user who started from the menu, who has the setup window and no command line.
  std::snprintf(text, sizeof text,
                "no sound device (%s). To watch without sound, untick \"M\xC3\xBCzik\" in the setup window, "
                "or start with --no-music.",
                why);
  SdlReport(text);
}

// A sound server can take the connection and then never start the stream (PipeWire without its
// session manager links nothing, and SDL waits about half a minute for it), so the device is
// opened on a thread of its own and given up on after a few seconds.
constexpr uint32_t OpenTimeoutMs = 5000;

struct Opening {
  SDL_AudioSpec want, have;
  SDL_AudioDeviceID device;
  char error[256];
  SDL_atomic_t done;
};
// An opening that did not end in time stays with its thread, which may still write to it.
Opening* AbandonedOpening;

int OpenDevice(void* data) {
  Opening* opening = static_cast<Opening*>(data);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
    opening->device = SDL_OpenAudioDevice(nullptr, 0, &opening->want, &opening->have, 0);
  // SDL's error is the calling thread's own.
  if (opening->device == 0) std::snprintf(opening->error, sizeof opening->error, "%s", SDL_GetError());
  SDL_AtomicSet(&opening->done, 1);
  return 0;
}

// QUORVASK_POSITION_LOG=FILE: each position the mixing thread is given, with the monotonic clock's
// time, so that a test can hold it against what a recording of the device's output heard.
std::FILE* PositionLog;

}  // namespace

// With music on, no sound device ends the program (exit code 1); the user is told why and how to
// watch without music.
bool PlatformAudioOpen(uint32_t rate) {
  Opening* opening = new Opening{};
  opening->want.freq = static_cast<int>(rate);
  opening->want.format = AUDIO_S16LSB;
  opening->want.channels = 2;
  // 93 ms, of which a sound server keeps about 66: with 1024 frames (17 ms kept) a busy two-core
  // machine left the server short of our sound dozens of times in ten seconds.
  opening->want.samples = 4096;
  opening->want.callback = AudioCallback;
  SDL_Thread* thread = SDL_CreateThread(OpenDevice, "quorvask-open", opening);
  if (!thread) {
    OpenDevice(opening);
  } else {
    for (uint32_t waited = 0; !SDL_AtomicGet(&opening->done) && waited < OpenTimeoutMs; waited += 10) SDL_Delay(10);
    if (!SDL_AtomicGet(&opening->done)) {
      SDL_DetachThread(thread);
      AbandonedOpening = opening;
      char why[80];
      std::snprintf(why, sizeof why, "the sound server did not start the sound within %u s", OpenTimeoutMs / 1000);
      SdlAudioFail(why);
      return false;
    }
    SDL_WaitThread(thread, nullptr);
  }
  Device = opening->device;
  BytesPerSecond = static_cast<uint32_t>(opening->have.freq) * 4;
  if (Device == 0) SdlAudioFail(opening->error);
  if (Device && std::getenv("QUORVASK_POSITION_LOG")) {
    PositionLog = std::fopen(std::getenv("QUORVASK_POSITION_LOG"), "w");
    if (PositionLog)
      std::fprintf(PositionLog, "# rate %d buffer %u frames\n", opening->have.freq, static_cast<unsigned>(opening->have.samples));
  }
  delete opening;
  if (Device == 0) return false;
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void PlatformAudioClose() {
  if (Device == 0) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
}

void PlatformAudioReset() {
  if (Device == 0) return;
  SDL_LockAudioDevice(Device);
  Playing = false;
  ReadOffset = 0;
  Taken = 0;
  SDL_UnlockAudioDevice(Device);
}

void PlatformAudioPrepare(void* data, uint32_t bytes) {
  if (Device) SDL_LockAudioDevice(Device);
  LoopData = static_cast<const uint8_t*>(data);
  LoopBytes = bytes;
  if (Device) SDL_UnlockAudioDevice(Device);
}

void PlatformAudioUnprepare() {
  if (Device) SDL_LockAudioDevice(Device);
  Playing = false;
  LoopData = nullptr;
  LoopBytes = 0;
  if (Device) SDL_UnlockAudioDevice(Device);
}

bool PlatformAudioWrite() {
  if (Device == 0) return false;
  SDL_LockAudioDevice(Device);
  ReadOffset = 0;
  Taken = 0;
  Playing = true;
  SDL_UnlockAudioDevice(Device);
  return true;
}

uint32_t PlatformAudioGetPosition() {
  if (Device == 0) return 0;
  SDL_LockAudioDevice(Device);
  uint64_t taken = Taken, counter = CallbackCounter;
  uint32_t bufferBytes = CallbackBytes;
  SDL_UnlockAudioDevice(Device);
  // A second is more than any device buffer; the cap keeps the product below from overflowing.
  uint64_t ticks = SDL_GetPerformanceCounter() - counter, frequency = SDL_GetPerformanceFrequency();
  uint64_t since = ticks >= frequency ? 1000000 : ticks * 1000000 / frequency;
  uint32_t heard = static_cast<uint32_t>(SdlAudioHeardBytes(taken, bufferBytes, since, BytesPerSecond));
  if (PositionLog) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(PositionLog, "%lld %u\n", static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec, heard);
  }
  return heard;
}
