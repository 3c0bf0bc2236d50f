// The audio device on SDL: one looping buffer consumed by SDL's callback, counting bytes played.
#include <SDL.h>

#include <cstring>

#include "platform/sdl/sdl_backend.h"

namespace {

SDL_AudioDeviceID Device;
const uint8_t* LoopData;  // guarded by the device lock
uint32_t LoopBytes;
uint32_t ReadOffset;
bool Playing;
SDL_atomic_t PlayedBytes;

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
    SDL_AtomicAdd(&PlayedBytes, static_cast<int>(wanted));
  } else {
    std::memset(stream, 0, wanted);
  }
}

}  // namespace

bool PlatformAudioOpen(uint32_t rate) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  Device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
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
  SDL_AtomicSet(&PlayedBytes, 0);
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

void PlatformAudioWrite() {
  if (Device == 0) return;
  SDL_LockAudioDevice(Device);
  ReadOffset = 0;
  SDL_AtomicSet(&PlayedBytes, 0);
  Playing = true;
  SDL_UnlockAudioDevice(Device);
}

uint32_t PlatformAudioGetPosition() { return static_cast<uint32_t>(SDL_AtomicGet(&PlayedBytes)); }
