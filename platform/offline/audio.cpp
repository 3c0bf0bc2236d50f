// The audio device on the virtual clock: one looping buffer whose play position advances with
// the clock at the device's rate, exactly; what passes the position is kept as the recording.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"

namespace {

constexpr uint32_t DefaultRate = 44100;
constexpr uint32_t BytesPerFrame = 4;

uint32_t Rate() { return Machine.record.audioRate ? Machine.record.audioRate : DefaultRate; }

// Whole frames between the first write and a clock time.
uint64_t FramesSinceOrigin(uint64_t units) {
  return OfflineFramesAt(units - Machine.audioOrigin, Rate());
}

}  // namespace

uint64_t OfflineFramesAt(uint64_t units, uint32_t rate) {
  // units * rate stays far below 2^64 for any run shorter than a year at 44100 Hz.
  return units * rate / OfflineUnitsPerSecond;
}

void OfflineAudioPlay(uint64_t from, uint64_t to) {
  if (!Machine.audioEverStarted || to <= from) return;
  uint64_t target = FramesSinceOrigin(to);
  uint64_t have = Machine.played.size() / BytesPerFrame;
  if (target <= have) return;
  size_t at = Machine.played.size();
  Machine.played.resize(target * BytesPerFrame, 0);  // silence unless the device is playing
  uint32_t ringFrames = Machine.audioBytes / BytesPerFrame;
  if (!Machine.audioStarted || !Machine.audioData || ringFrames == 0) return;
  uint64_t startFrame = FramesSinceOrigin(Machine.audioStart);
  for (uint64_t frame = have; frame < target; ++frame, at += BytesPerFrame) {
    uint64_t device = (frame - startFrame) % ringFrames;
    std::memcpy(&Machine.played[at], Machine.audioData + device * BytesPerFrame, BytesPerFrame);
  }
}

void OfflineAudioResetMachine() {
  pthread_mutex_lock(&ClockLock);
  Machine.audioData = nullptr;
  Machine.audioBytes = 0;
  Machine.audioStart = 0;
  Machine.audioStarted = false;
  Machine.audioEverStarted = false;
  Machine.audioOrigin = 0;
  Machine.played.clear();
  Machine.played.shrink_to_fit();
  pthread_mutex_unlock(&ClockLock);
}

bool PlatformAudioOpen(uint32_t rate) {
  if (Machine.failAudioOpen || Machine.record.audioOpen || rate == 0 || FaultFails(FaultAudioOpen)) return false;
  Machine.record.audioOpen = true;
  Machine.record.audioRate = rate;
  Machine.record.audioOpens += 1;
  OfflineMark(OfflineMomentAudioOpened);
  return true;
}

void PlatformAudioClose() {
  PlatformAudioReset();
  Machine.record.audioOpen = false;
}

void PlatformAudioReset() {
  pthread_mutex_lock(&ClockLock);
  Machine.audioStarted = false;
  Machine.record.audioPlaying = false;
  Machine.record.audioResets += 1;
  pthread_mutex_unlock(&ClockLock);
}

void PlatformAudioPrepare(void* data, uint32_t bytes) {
  pthread_mutex_lock(&ClockLock);
  Machine.audioData = static_cast<uint8_t*>(data);
  Machine.audioBytes = bytes;
  pthread_mutex_unlock(&ClockLock);
}

void PlatformAudioUnprepare() {
  pthread_mutex_lock(&ClockLock);
  Machine.audioStarted = false;
  Machine.record.audioPlaying = false;
  Machine.audioData = nullptr;
  Machine.audioBytes = 0;
  pthread_mutex_unlock(&ClockLock);
}

bool PlatformAudioWrite() {
  if (!Machine.record.audioOpen || FaultFails(FaultAudioWrite)) return false;
  pthread_mutex_lock(&ClockLock);
  const bool first = !Machine.audioEverStarted;
  if (first) {
    Machine.audioEverStarted = true;
    Machine.audioOrigin = Machine.now;
  }
  Machine.audioStart = Machine.now;
  Machine.audioStarted = Machine.audioData != nullptr;
  Machine.record.audioPlaying = Machine.audioStarted;
  pthread_mutex_unlock(&ClockLock);
  if (first) OfflineMark(OfflineMomentAudioStarted);
  return true;
}

uint32_t PlatformAudioGetPosition() {
  pthread_mutex_lock(&ClockLock);
  uint64_t frames = 0;
  if (Machine.audioStarted)
    frames = FramesSinceOrigin(Machine.now) - FramesSinceOrigin(Machine.audioStart);
  pthread_mutex_unlock(&ClockLock);
  return static_cast<uint32_t>(frames * BytesPerFrame);  // modulo 2^32, as the device counts
}

uint64_t OfflineAudioFramesPlayed() {
  pthread_mutex_lock(&ClockLock);
  uint64_t frames = Machine.played.size() / BytesPerFrame;
  pthread_mutex_unlock(&ClockLock);
  return frames;
}

void OfflineAudioCopy(uint64_t first, uint64_t count, uint8_t* out) {
  pthread_mutex_lock(&ClockLock);
  uint64_t have = Machine.played.size() / BytesPerFrame;
  uint64_t from = first < have ? first : have;
  uint64_t to = first + count < have ? first + count : have;
  std::memset(out, 0, count * BytesPerFrame);
  if (to > from) std::memcpy(out, &Machine.played[from * BytesPerFrame], (to - from) * BytesPerFrame);
  pthread_mutex_unlock(&ClockLock);
}

bool OfflineAudioWriteWav(const char* path, uint64_t first, uint64_t count) {
  const uint64_t dataBytes = count * BytesPerFrame;
  if (dataBytes > 0xFFFFFFFFull - 36) return false;
  // Written under a temporary name and renamed once whole, as the PNG files are.
  const std::string part = std::string(path) + ".part";
  FILE* file = std::fopen(part.c_str(), "wb");
  if (!file) return false;
  const uint32_t rate = Rate();
  uint8_t header[44];
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
  };
  auto put16 = [&](int at, uint16_t v) {
    header[at] = uint8_t(v);
    header[at + 1] = uint8_t(v >> 8);
  };
  std::memcpy(header, "RIFF", 4);
  put32(4, uint32_t(36 + dataBytes));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // PCM
  put16(22, 2);  // stereo
  put32(24, rate);
  put32(28, rate * BytesPerFrame);
  put16(32, BytesPerFrame);
  put16(34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(40, uint32_t(dataBytes));
  bool ok = std::fwrite(header, 1, 44, file) == 44;
  uint8_t chunk[65536];
  for (uint64_t done = 0; ok && done < count;) {
    uint64_t n = count - done < sizeof chunk / BytesPerFrame ? count - done : sizeof chunk / BytesPerFrame;
    OfflineAudioCopy(first + done, n, chunk);
    ok = !FaultFails(FaultFileWrite) && std::fwrite(chunk, BytesPerFrame, n, file) == n;
    done += n;
  }
  ok = std::fclose(file) == 0 && ok;
  if (ok && std::rename(part.c_str(), path) == 0) return true;
  std::remove(part.c_str());
  return false;
}

bool OfflineAudioOrigin(uint64_t* units) {
  pthread_mutex_lock(&ClockLock);
  bool started = Machine.audioEverStarted;
  *units = Machine.audioOrigin;
  pthread_mutex_unlock(&ClockLock);
  return started;
}
