// The virtual clock, sleeping threads and the audio device: positions exact to the frame over a
// whole show, the same on every run, and a recording of what passed the play position.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/offline/offline.h"
#include "platform/platform.h"

namespace {

// A mixing thread in the program's shape: poll the position, write into the blocks the device
// has left, sleep 5 ms.
struct Mixer {
  std::vector<uint32_t> polls;
  std::vector<int16_t> ring;  // stereo frames
  uint32_t written = 0;       // frames written so far, counted from the start
  volatile uint8_t stop = 0;
  std::atomic<bool> exited{false};
};

uint32_t MixerThread(void* argument) {
  Mixer* m = static_cast<Mixer*>(argument);
  const uint32_t ringFrames = uint32_t(m->ring.size() / 2);
  while (!m->stop) {
    uint32_t position = PlatformAudioGetPosition() / 4;
    m->polls.push_back(position);
    // Frame f holds the value f, so the recording shows which frame played when.
    while (m->written < position + ringFrames) {
      uint32_t at = m->written % ringFrames;
      m->ring[2 * at] = int16_t(m->written);
      m->ring[2 * at + 1] = int16_t(m->written >> 16);
      m->written += 1;
    }
    PlatformSleep(5);
  }
  m->exited = true;
  return 0;
}

struct PlayRun {
  std::vector<uint32_t> polls;
  std::vector<uint8_t> sound;
  uint64_t played;
};

// Opens the device, fills the ring, starts the thread and plays `frames` frames of 1/60 s.
PlayRun PlayFrames(int frames) {
  OfflineReset();
  Mixer* m = new Mixer;
  m->ring.assign(2 * 8840, 0);
  EXPECT_TRUE(PlatformAudioOpen(44100));
  for (uint32_t f = 0; f < 8840; ++f) m->ring[2 * f] = int16_t(f);
  m->written = 8840;
  PlatformAudioPrepare(m->ring.data(), uint32_t(m->ring.size() * 2));
  PlatformAudioWrite();
  PlatformThread* thread = PlatformCreateThread(MixerThread, m);
  EXPECT_NE(thread, nullptr);
  PlatformSetThreadTimeCritical(thread);
  PlatformCloseThread(thread);
  for (int k = 1; k <= frames; ++k) OfflineAdvanceTo(uint64_t(k) * OfflineUnitsPerSecond / 60);
  m->stop = 1;
  while (!m->exited) PlatformSleep(50);  // the main thread's sleep moves the clock
  PlayRun run{m->polls, {}, OfflineAudioFramesPlayed()};
  run.sound.resize(run.played * 4);
  OfflineAudioCopy(0, run.played, run.sound.data());
  delete m;
  return run;
}

TEST(OfflineClock, ThreadsRunToTheirSleepAtEveryMoveSoRunsRepeat) {
  PlayRun a = PlayFrames(120);
  // One poll at the start, then one per frame of 1/60 s = 735 frames, exactly.
  ASSERT_GE(a.polls.size(), 121u);
  for (size_t k = 0; k <= 120; ++k) EXPECT_EQ(a.polls[k], 735 * k) << "poll " << k;
  PlayRun b = PlayFrames(120);
  EXPECT_EQ(a.polls, b.polls);
  EXPECT_EQ(a.sound, b.sound);
  EXPECT_EQ(OfflineRecorded().threadsTimeCritical, 1);
}

TEST(OfflineClock, ShortSleepsWaitForEnoughTime) {
  // A move of 2 ms does not wake a 5 ms sleeper; the third one does.
  OfflineReset();
  static std::atomic<int> wakes;
  static volatile uint8_t stop;
  wakes = 0;
  stop = 0;
  PlatformThread* t = PlatformCreateThread(
      [](void*) -> uint32_t {
        while (!stop) {
          wakes += 1;
          PlatformSleep(5);
        }
        return 0;
      },
      nullptr);
  PlatformCloseThread(t);
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    OfflineAdvanceTo(OfflineNow() + 2 * OfflineUnitsPerMs);
    seen.push_back(wakes);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
  stop = 1;
  PlatformSleep(5);
  PlatformSleep(5);
}

TEST(OfflineAudio, PositionIsExactOverTheWholeShowAndRecordingMatchesIt) {
  PlayRun run = PlayFrames(60 * 172);
  const uint64_t frames = 60 * 172;
  // 44100 frames per second with no drift: the position at video frame k is 735 k.
  EXPECT_EQ(run.polls[frames], 735u * frames);
  // Every frame played once, in order, each showing the value the mixer wrote for it.
  ASSERT_GE(run.played, 735u * frames);
  bool inOrder = true;
  for (uint64_t f = 0; f < run.played && inOrder; f += 997) {
    uint16_t low = uint16_t(run.sound[4 * f] | (run.sound[4 * f + 1] << 8));
    uint16_t high = uint16_t(run.sound[4 * f + 2] | (run.sound[4 * f + 3] << 8));
    inOrder = ((uint32_t(high) << 16) | low) == f;
    EXPECT_TRUE(inOrder) << "frame " << f;
  }
}

TEST(OfflineAudio, DeviceStatesAndFaults) {
  OfflineReset();
  OfflineFailAudioOpen(true);
  EXPECT_FALSE(PlatformAudioOpen(44100));
  OfflineFailAudioOpen(false);
  ASSERT_TRUE(PlatformAudioOpen(44100));
  std::vector<uint8_t> ring(4 * 1000, 0);
  PlatformAudioPrepare(ring.data(), uint32_t(ring.size()));
  EXPECT_EQ(PlatformAudioGetPosition(), 0u);  // not started yet
  OfflineAdvanceTo(OfflineNow() + 100 * OfflineUnitsPerMs);
  EXPECT_EQ(PlatformAudioGetPosition(), 0u);
  PlatformAudioWrite();
  OfflineAdvanceTo(OfflineNow() + 10 * OfflineUnitsPerMs);
  EXPECT_EQ(PlatformAudioGetPosition(), 441u * 4);
  PlatformAudioReset();  // stops; the position restarts
  EXPECT_EQ(PlatformAudioGetPosition(), 0u);
  OfflineAdvanceTo(OfflineNow() + 10 * OfflineUnitsPerMs);
  EXPECT_EQ(PlatformAudioGetPosition(), 0u);
  EXPECT_EQ(OfflineAudioFramesPlayed(), 882u);  // the stopped time is kept as silence
  PlatformAudioClose();
  EXPECT_FALSE(OfflineRecorded().audioOpen);
}

TEST(OfflineAudio, WavFileHoldsTheRequestedSpan) {
  OfflineReset();
  ASSERT_TRUE(PlatformAudioOpen(44100));
  std::vector<int16_t> ring(2 * 100);
  for (int i = 0; i < 200; ++i) ring[i] = int16_t(i);
  PlatformAudioPrepare(ring.data(), 400);
  PlatformAudioWrite();
  OfflineAdvanceTo(OfflineNow() + 5 * OfflineUnitsPerMs);  // 220.5 -> 220 frames
  EXPECT_EQ(OfflineAudioFramesPlayed(), 220u);
  const std::string path = ::testing::TempDir() + "offline_span.wav";
  ASSERT_TRUE(OfflineAudioWriteWav(path.c_str(), 150, 100));  // 70 played, 30 of silence after
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t header[44];
  ASSERT_EQ(std::fread(header, 1, 44, f), 44u);
  std::vector<int16_t> data(200);
  EXPECT_EQ(std::fread(data.data(), 2, 200, f), 200u);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
  EXPECT_EQ(header[22], 2);                                    // channels
  EXPECT_EQ(header[24] | (header[25] << 8) | (header[26] << 16), 44100);
  EXPECT_EQ(header[40] | (header[41] << 8), 400);              // data bytes
  EXPECT_EQ(data[0], 100);   // frame 150 is ring frame 50, left sample 100
  EXPECT_EQ(data[1], 101);
  EXPECT_EQ(data[2 * 69], 2 * 19);  // frame 219: ring frame 19
  EXPECT_EQ(data[2 * 70], 0);       // past the end: silence
  EXPECT_FALSE(OfflineAudioWriteWav("/nonexistent/dir/x.wav", 0, 1));
}

}  // namespace
