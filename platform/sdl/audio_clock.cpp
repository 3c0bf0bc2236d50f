// Estimating the position heard from the bytes SDL's callback has taken.
#include "platform/sdl/audio_clock.h"

uint64_t SdlAudioHeardBytes(uint64_t taken, uint32_t bufferBytes, uint64_t sinceCallbackUs, uint32_t bytesPerSecond) {
  const uint64_t ahead = uint64_t(SdlAudioBuffersAhead) * bufferBytes;
  if (taken <= bufferBytes) return 0;  // the first buffer has not started playing
  uint64_t start = taken > ahead ? taken - ahead : 0;
  uint64_t limit = taken - bufferBytes;
  // Whole frames of 4 bytes only, as the device plays them.
  uint64_t moved = (sinceCallbackUs * bytesPerSecond / 1000000) & ~uint64_t(3);
  uint64_t heard = start + moved;
  return heard < limit ? heard : limit;
}
