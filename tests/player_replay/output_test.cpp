// Audio output on the headless backend: sizes per rate, the pre-fill and the mixing thread, the
// sound the device plays, position reports, and stopping or freeing while the thread plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/offline/offline.h"
#include "player/channel.h"
#include "player/module_stream.h"
#include "player/output.h"
#include "tests/xmbuild/xm_writer.h"
#include "tools/xm2wav/xm2wav_render.h"

namespace {

constexpr uint64_t UnitsPerFrame = OfflineUnitsPerSecond / 44100;

// Four channels of notes on a looping wave, a new row every 4 ticks, 8 rows a pattern, 3 orders.
std::vector<uint8_t> TestModule() {
  XmModule m;
  m.channelCount = 4;
  m.defaultSpeed = 4;
  m.defaultBpm = 125;
  XmSample s;
  s.sixteenBit = true;
  for (int i = 0; i < 64; ++i) s.values.push_back((i % 16) * 1500 - 11000);
  s.loopType = 1;
  s.loopStart = 0;
  s.loopLength = 64;
  m.instruments = {XmSimpleInstrument(s)};
  m.patterns[0].rowCount = 8;
  for (int row = 0; row < 8; ++row)
    for (int ch = 0; ch < 4; ++ch)
      if ((row + ch) % 3 == 0) XmSetCell(&m.patterns[0], 4, row, ch, {(uint8_t)(40 + row + 3 * ch), 1, 0, 0, 0});
  m.orders = {0, 0, 0};
  return XmWrite(m);
}

struct Output : ::testing::Test {
  void SetUp() override {
    OfflineReset();
    XmInstallStream();
  }
  void TearDown() override {
    PlayerCloseOutput();
    OfflineReset();
  }
  // Lets the virtual clock run in 5 ms steps, as time passes for the thread.
  void Run(uint64_t frames) {
    const uint64_t end = OfflineNow() + frames * UnitsPerFrame;
    while (OfflineNow() < end) OfflineAdvanceTo(std::min(end, OfflineNow() + 5 * OfflineUnitsPerMs));
  }
};

TEST_F(Output, SizesFollowTheRate) {
  const int32_t table[][5] = {{44100, 884, 88400, 100, 128}, {48000, 960, 96000, 100, 139}, {22050, 444, 44400, 100, 64}};
  for (const auto& row : table) {
    ASSERT_TRUE(PlayerOpenOutput(row[0], 16)) << row[0];
    EXPECT_EQ(OfflineRecorded().audioRate, (uint32_t)row[0]);
    EXPECT_EQ(BlockFrames, row[1]);
    EXPECT_EQ(RingFrames, row[2]);
    EXPECT_EQ(BlockCount, row[3]);
    EXPECT_EQ(RampLength, row[4]);
    PlayerCloseOutput();
    EXPECT_FALSE(OfflineRecorded().audioOpen);
  }
}

TEST_F(Output, RefusesWithoutStreamCallbacksOrDevice) {
  PlayerSetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(PlayerOpenOutput(44100, 16));
  EXPECT_EQ(OfflineRecorded().audioOpens, 0);
  XmInstallStream();
  OfflineFailAudioOpen(true);
  EXPECT_FALSE(PlayerOpenOutput(44100, 16));
  EXPECT_FALSE(SongPlay(nullptr));
  EXPECT_FALSE(SongStop(nullptr));
  EXPECT_EQ(SongGetOrder(nullptr), 0);
  EXPECT_EQ(SongGetRow(nullptr), 0);
}

TEST_F(Output, TicksFallOnExactFramesAcrossBlocks) {
  PlayerPrepareRate(44100);
  const std::vector<uint8_t> bytes = TestModule();
  Song* song = XmLoad(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(SongRenderBegin(song));
  EXPECT_EQ(song->samplesPerTick, 882);
  // 882-frame ticks in 884-frame blocks: block k ends with 882 - (2k mod 882) frames to go...
  for (int k = 1; k <= 5; ++k) {
    MixBlock();
    EXPECT_EQ(song->samplesToTick, 882 * (k + 1) - 884 * k) << k;
  }
  EXPECT_EQ(PositionReports[0].row, 0);
  EXPECT_EQ(PositionReports[4].row, 1);  // block 4 ends past frame 4 x 882 = 3528: row 1
  EXPECT_EQ(WriteBlock, 5);
  EXPECT_TRUE(SongFree(song));
  EXPECT_EQ(PlayingSong, nullptr);
  EXPECT_EQ(PcmRing, nullptr);
}

TEST_F(Output, ThePlayedSoundIsTheOfflineRenderAndReportsFollowIt) {
  ASSERT_TRUE(PlayerOpenOutput(44100, 16));
  const std::vector<uint8_t> bytes = TestModule();
  Song* song = XmLoad(bytes);
  ASSERT_NE(song, nullptr);

  // Reference: the same module rendered with no device and no thread.
  std::vector<int16_t> reference;
  const int64_t frames = 3 * 44100;
  RenderSong(song, frames, frames, [](void* user, const int16_t* f, int32_t n) {
    auto* v = static_cast<std::vector<int16_t>*>(user);
    v->insert(v->end(), f, f + 2 * n);
  }, &reference);
  ASSERT_EQ(reference.size(), (size_t)frames * 2);

  ASSERT_TRUE(SongPlay(song));
  EXPECT_EQ(OfflineRecorded().threadsTimeCritical, 1);
  EXPECT_EQ(SongGetOrder(song), 0);
  EXPECT_EQ(SongGetRow(song), 0);
  EXPECT_EQ(HeardBlock, 0);

  Run(3 * 884 + 300);  // the thread polls every 5 ms (220.5 frames)
  EXPECT_EQ(HeardBlock, 3);
  EXPECT_EQ(WriteBlock, 3);

  Run(frames - 3 * 884 + 300);
  std::vector<int16_t> played((size_t)frames * 2);
  ASSERT_GE(OfflineAudioFramesPlayed(), (uint64_t)frames);
  OfflineAudioCopy(0, frames, reinterpret_cast<uint8_t*>(played.data()));
  EXPECT_TRUE(played == reference);
  bool sound = false;
  for (int16_t v : played) sound |= v != 0;
  EXPECT_TRUE(sound);

  // The device is in absolute block 150 (frame 132900), ring block 50. Its report was taken when
  // it was mixed, at its end (frame 151 x 884 = 133484): ticks 0 to 151 had started, so row 37
  // (4 ticks a row) of the song, that is order 4 of 8-row patterns, which wraps to order 1, row 5.
  EXPECT_EQ(HeardBlock, 50);
  EXPECT_EQ(SongGetOrder(song), 1);
  EXPECT_EQ(SongGetRow(song), 5);

  EXPECT_TRUE(SongStop(song));
  EXPECT_EQ(ThreadExited, 1);
  EXPECT_EQ(MixThreadHandle, nullptr);
  EXPECT_FALSE(OfflineRecorded().audioPlaying);  // silenced, not looping the last ring
  EXPECT_EQ(SongGetRow(song), 0);
  EXPECT_EQ(PositionReports, nullptr);
  EXPECT_EQ(MixBuffer, nullptr);

  // Playing again starts over, blocks and reports aligned with the device.
  ASSERT_TRUE(SongPlay(song));
  EXPECT_EQ(HeardBlock, 0);
  EXPECT_EQ(SongGetRow(song), 0);
  Run(2 * 884 + 300);
  EXPECT_EQ(HeardBlock, 2);
  EXPECT_TRUE(SongFree(song));  // stops the thread before releasing the song
  EXPECT_EQ(PlayingSong, nullptr);
  EXPECT_EQ(ThreadExited, 1);
  Run(2000);  // nothing plays a released song any more
  EXPECT_FALSE(OfflineRecorded().audioPlaying);
}

// The device's 32-bit byte count wraps after 2^32 bytes (6.8 hours). A stand-in position lets the
// thread see the device jump ahead by whole laps of the ring, to just before the wrap, which then
// comes 35424 frames (40 blocks) after the start: 2^30 mod RingFrames frames off, were the count
// taken modulo 2^32.
std::atomic<uint32_t> PositionOffset{0};
uint32_t OffsetPosition() { return PlatformAudioGetPosition() + PositionOffset.load(); }

TEST_F(Output, BlocksAndReportsHoldAcrossTheDevicePositionWrap) {
  ASSERT_TRUE(PlayerOpenOutput(44100, 16));
  const std::vector<uint8_t> bytes = TestModule();
  Song* song = XmLoad(bytes);
  ASSERT_NE(song, nullptr);
  std::vector<int16_t> reference;
  const int64_t frames = 3 * 44100;
  RenderSong(song, frames, frames, [](void* user, const int16_t* f, int32_t n) {
    auto* v = static_cast<std::vector<int16_t>*>(user);
    v->insert(v->end(), f, f + 2 * n);
  }, &reference);

  const uint32_t laps = (uint32_t)((1ull << 32) / ((uint64_t)RingFrames * 4));
  PositionOffset = laps * (uint32_t)RingFrames * 4;
  const uint32_t wrapFrame = (uint32_t)(((1ull << 32) - PositionOffset) / 4);
  ASSERT_EQ(wrapFrame, 35424u);
  PositionOffset = 0;
  OutputPositionSource = OffsetPosition;
  ASSERT_TRUE(SongPlay(song));
  // Steps of 100 ms end on the thread's 5 ms polls, so the block heard is the block the device
  // plays at the end of each step.
  const uint64_t step = 4410;
  Run(step);
  PositionOffset = laps * (uint32_t)RingFrames * 4;
  const uint32_t beforeWrap = OutputPositionSource();
  for (uint64_t done = 2 * step; done <= (uint64_t)frames; done += step) {
    Run(step);
    EXPECT_EQ(HeardBlock, (int32_t)(done % (uint64_t)RingFrames / (uint64_t)BlockFrames)) << done;
    EXPECT_EQ(WriteBlock, HeardBlock.load()) << done;
  }
  Run(600);
  EXPECT_LT(OutputPositionSource(), beforeWrap);  // the count did wrap
  std::vector<int16_t> played((size_t)frames * 2);
  OfflineAudioCopy(0, frames, reinterpret_cast<uint8_t*>(played.data()));
  EXPECT_TRUE(played == reference);
  // As without a wrap: device in block 150, ring block 50, reporting order 1, row 5.
  EXPECT_EQ(HeardBlock, 50);
  EXPECT_EQ(SongGetOrder(song), 1);
  EXPECT_EQ(SongGetRow(song), 5);
  EXPECT_TRUE(SongFree(song));
  OutputPositionSource = PlatformAudioGetPosition;
}

TEST_F(Output, OfflineRenderStopsAfterOnePassThroughTheOrders) {
  PlayerPrepareRate(44100);
  Song* song = XmLoad(TestModule());
  ASSERT_NE(song, nullptr);
  const RenderSink discard = [](void*, const int16_t*, int32_t) {};
  // 3 orders of 8 rows of 4 ticks of 882 frames.
  EXPECT_EQ(RenderSong(song, -1, 44100 * 60, discard, nullptr), 3 * 8 * 4 * 882);
  EXPECT_EQ(RenderSong(song, -1, 1000, discard, nullptr), 1000);  // the cap
  EXPECT_EQ(RenderSong(song, 5000, 44100 * 60, discard, nullptr), 5000);  // an explicit length
  EXPECT_EQ(PlayingSong, nullptr);
  EXPECT_TRUE(SongFree(song));
}

TEST_F(Output, StopRightAfterPlayWaitsForTheThread) {
  ASSERT_TRUE(PlayerOpenOutput(44100, 16));
  Song* song = XmLoad(TestModule());
  ASSERT_NE(song, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SongPlay(song));
    EXPECT_TRUE(SongStop(song));
    EXPECT_EQ(ThreadExited, 1);
    EXPECT_EQ(MixThreadHandle, nullptr);
  }
  EXPECT_EQ(OfflineRecorded().threadsStarted, 3);
  EXPECT_TRUE(SongFree(song));
}

}  // namespace
