// The audio device in the browser: one looping buffer played by the page's audio worklet. The
// worklet holds its own copy of the ring, so the part the device is about to play is sent on
// ahead of it (half the ring ahead); the program writes each block right after the device has
// left it, a whole ring before it is played again, so what is sent is always final.
// Everything here runs on the page's one thread, between frames: a long frame would let a
// looping device play the ring's old contents, so this device waits (in silence) for what it
// has not been given, and its position does not move meanwhile. The position counts the frames
// that have come out of the speakers, after the output latency; the page counts them.
#include <emscripten.h>

#include "platform/web/web_backend.h"

EM_JS(int, WebAudioOpen, (int rate), { return Module.page.audioOpen(rate); });
EM_JS(void, WebAudioStart, (const int16_t* ring, int frames),
      { Module.page.sound.start(HEAP16.subarray(ring >> 1, (ring >> 1) + frames * 2)); });
EM_JS(void, WebAudioSend, (const int16_t* samples, int frames, double at),
      { Module.page.sound.send(HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2), at); });
EM_JS(void, WebAudioStop, (), { Module.page.sound.stop(); });
EM_JS(void, WebAudioClose, (), { Module.page.sound.suspend(); });
EM_JS(double, WebAudioPlayed, (), { return Module.page.sound.played(); });
EM_JS(double, WebAudioHeard, (), { return Module.page.sound.heard(); });

namespace {

const int16_t* Ring;  // the prepared buffer, stereo frames
uint32_t RingFrames;
bool Open;
bool Playing;
uint64_t SentUpTo;  // frames since the write that the page's player has been given
uint64_t Given;     // the position last given to the program: it has written the ring up to there

}  // namespace

// Frames are sent half a ring ahead of the play position, but never past what the program has
// had its turn to write: after a long frame the position jumps, and the ring behind it is only
// final once the program has seen that position (a whole ring, less a margin, after it). The
// page's count of frames played never runs ahead of its player: a count guessed past a stall
// would have frames sent over the player's copy of frames it has still to play.
void WebAudioPump() {
  if (!Playing || !Ring || RingFrames == 0) return;
  uint64_t wanted = uint64_t(WebAudioPlayed()) + RingFrames / 2;
  const uint64_t final = Given + RingFrames - RingFrames / 4;
  if (wanted > final) wanted = final;
  while (SentUpTo < wanted) {
    const uint32_t slot = uint32_t(SentUpTo % RingFrames);
    uint32_t frames = RingFrames - slot;
    if (frames > wanted - SentUpTo) frames = uint32_t(wanted - SentUpTo);
    WebAudioSend(Ring + size_t(slot) * 2, int(frames), double(SentUpTo));
    SentUpTo += frames;
  }
}

bool PlatformAudioOpen(uint32_t rate) {
  if (Open || rate == 0) return false;
  Open = WebAudioOpen(int(rate)) != 0;
  return Open;
}

void PlatformAudioClose() {
  PlatformAudioReset();
  if (Open) WebAudioClose();
  Open = false;
}

void PlatformAudioReset() {
  if (Playing) WebAudioStop();
  Playing = false;
}

void PlatformAudioPrepare(void* data, uint32_t bytes) {
  Ring = static_cast<const int16_t*>(data);
  RingFrames = bytes / 4;
}

void PlatformAudioUnprepare() {
  PlatformAudioReset();
  Ring = nullptr;
  RingFrames = 0;
}

bool PlatformAudioWrite() {
  if (!Open || !Ring || RingFrames == 0) return false;
  WebAudioStart(Ring, int(RingFrames));
  SentUpTo = RingFrames;
  Given = 0;
  Playing = true;
  return true;
}

uint32_t PlatformAudioGetPosition() {
  if (!Playing) return 0;
  WebAudioPump();
  Given = uint64_t(WebAudioHeard());
  return uint32_t(Given * 4);  // modulo 2^32, as the device counts
}
