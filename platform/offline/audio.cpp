// The audio device on the virtual clock: one looping buffer whose play position advances with
// the clock at the device's rate, exactly; what passes the position is kept as the recording.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fault/fault.h"
#include "platform/offline/offline_state.h"
#include "platform/offline/wav_header.h"
#include "platform/offline/whole_file.h"

namespace {

// Used until PlatformAudioOpen records a rate.
constexpr uint32_t DefaultRate = 44100;
// Positions and buffer sizes are in bytes; dividing by this turns them into frames.
constexpr uint32_t BytesPerFrame = 4;

uint32_t Rate() { return Machine.record.audioRate ? Machine.record.audioRate : DefaultRate; }

// Whole frames between the first write and a clock time.
uint64_t FramesSinceOrigin(uint64_t units) {
  // Counts from `audioOrigin`, the clock at the first write. The unsigned subtraction expects
  // `units` to be no earlier than that.
  return OfflineFramesAt(units - Machine.audioOrigin, Rate());
}

}  // namespace

uint64_t OfflineFramesAt(uint64_t units, uint32_t rate) {
  // units * rate stays far below 2^64 for any run shorter than a year at 44100 Hz.
  return units * rate / OfflineUnitsPerSecond;
}

void OfflineAudioPlay(uint64_t from, uint64_t to) {
  // Extends the recording up to clock time `to`. Frames already recorded are never rewritten, and
  // before the first write nothing is recorded.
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
    // The ring position counts from the latest write. For example, with a 1000-frame ring and a
    // start at frame 200, frame 1450 reads ring frame 250.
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
  // Releases the recording's memory as well as emptying it.
  Machine.played.shrink_to_fit();
  pthread_mutex_unlock(&ClockLock);
}

bool PlatformAudioOpen(uint32_t rate) {
  // Fails when the device is already open, when the rate is 0, or when a failure is asked for.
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

// Stops playback but keeps the prepared buffer, so a later write can restart it.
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

// Restarts playback from the buffer's first frame at the current clock.
bool PlatformAudioWrite() {
  if (!Machine.record.audioOpen || FaultFails(FaultAudioWrite)) return false;
  pthread_mutex_lock(&ClockLock);
  const bool first = !Machine.audioEverStarted;
  if (first) {
    Machine.audioEverStarted = true;
    // The origin is fixed by the first write only, so later writes keep one framing for the whole
    // recording.
    Machine.audioOrigin = Machine.now;
  }
  Machine.audioStart = Machine.now;
  // Without a prepared buffer, playback does not start and the recording stays silent.
  Machine.audioStarted = Machine.audioData != nullptr;
  Machine.record.audioPlaying = Machine.audioStarted;
  pthread_mutex_unlock(&ClockLock);
  // The moment is marked after the lock is released.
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

// Copies recorded frames from `first` up to `first + count`, filling with zeros past the end of
// the recording.
void OfflineAudioCopy(uint64_t first, uint64_t count, uint8_t* out) {
  pthread_mutex_lock(&ClockLock);
  uint64_t have = Machine.played.size() / BytesPerFrame;
  uint64_t from = first < have ? first : have;
  uint64_t to = first + count < have ? first + count : have;
  std::memset(out, 0, count * BytesPerFrame);
  if (to > from) std::memcpy(out, &Machine.played[from * BytesPerFrame], (to - from) * BytesPerFrame);
  pthread_mutex_unlock(&ClockLock);
}

bool OfflineAudioWriteWav(const char* path, uint64_t first, uint64_t count, WholeFileSet* set) {
  // Refuses lengths a WAV header cannot state.
  if (count > uint64_t(WavMaxFrames)) {
    errno = EFBIG;
    return false;
  }
  WholeFileSet own;  // without a run's set, the file is a run of its own
  WholeFileSet* into = set ? set : &own;
  const int fd = WholeFileSetOpen(into, path);
  if (fd < 0) return false;
  uint8_t header[44];
  WavHeader(header, int64_t(count), int32_t(Rate()));
  bool ok = WriteAll(fd, header, 44, FaultFileWrite);
  uint8_t chunk[65536];
  for (uint64_t done = 0; ok && done < count;) {
    // At most 16384 frames are written per chunk. For example, 40000 frames go out as 16384, 16384
    // and 7232.
    uint64_t n = count - done < sizeof chunk / BytesPerFrame ? count - done : sizeof chunk / BytesPerFrame;
    OfflineAudioCopy(first + done, n, chunk);
    ok = WriteAll(fd, chunk, n * BytesPerFrame, FaultFileWrite);
    done += n;
  }
  ok = WholeFileClose(fd, ok);
  // The file is always closed. A set the caller passed is ended by the caller; the run's own set
  // is ended here.
  return set ? ok : WholeFileSetEnd(&own, ok, nullptr);
}

uint32_t OfflineAudioRate() { return Rate(); }

// Reports whether playback ever started. The origin is given either way and is 0 when it never
// started.
bool OfflineAudioOrigin(uint64_t* units) {
  pthread_mutex_lock(&ClockLock);
  bool started = Machine.audioEverStarted;
  *units = Machine.audioOrigin;
  pthread_mutex_unlock(&ClockLock);
  return started;
}
