// The audio device on SDL: one looping buffer consumed by SDL's callback; the position is what
// the device is estimated to have played, behind what the callback has taken.
#include <SDL.h>

#include <cstdio>
#include <cstring>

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

void SdlAudioFail() {
  std::fprintf(stderr, "quorvask: no sound device (%s); --no-music shows the show without sound\n", SDL_GetError());
}

}  // namespace

// With music on, no sound device ends the program (exit code 1); the user is told why and how to
// watch without music.
bool PlatformAudioOpen(uint32_t rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SdlAudioFail();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  BytesPerSecond = static_cast<uint32_t>(have.freq) * 4;
  if (Device == 0) {
    SdlAudioFail();
    return false;
  }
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
  return static_cast<uint32_t>(SdlAudioHeardBytes(taken, bufferBytes, since, BytesPerSecond));
}
