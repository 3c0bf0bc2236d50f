// What the sound device has played, estimated from what SDL's callback has taken: SDL says how
// large its device buffer is, not how far the device has got through it.
#pragma once

#include <cstdint>

// SDL's audio thread fills one buffer while the device plays the one before it, so at the
// moment of a callback the buffers of the last two callbacks are not heard yet.
constexpr uint32_t SdlAudioBuffersAhead = 2;

// Bytes heard, given the bytes taken by the callbacks so far (`taken`, counted after the last
// callback), the device buffer's size in bytes, the time since that callback and the bytes the
// device plays per second. Between callbacks the position moves on at the device's rate, but
// never past the start of the last buffer taken, where the next callback takes over: so the
// estimate never runs back, and a device that stalls holds it there.
uint64_t SdlAudioHeardBytes(uint64_t taken, uint32_t bufferBytes, uint64_t sinceCallbackUs, uint32_t bytesPerSecond);
