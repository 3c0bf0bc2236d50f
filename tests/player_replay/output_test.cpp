// Audio output on the headless backend: sizes per rate, the pre-fill and the mixing thread, the
// sound the device plays, position reports, and stopping or freeing while the thread plays.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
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

// The device's 32-bit byte count wraps after 2^32 bytes (6.8 hours). A stand-in position starts
// the count whole laps of the ring ahead, just before the wrap, which then comes 35424 frames
// (40 blocks) after the start: 2^30 mod RingFrames frames off, were the count taken modulo 2^32.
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
  OutputPositionSource = OffsetPosition;
  ASSERT_TRUE(SongPlay(song));
  // Steps of 100 ms end on the thread's 5 ms polls, so the block heard is the block the device
  // plays at the end of each step.
  const uint64_t step = 4410;
  const uint32_t beforeWrap = OutputPositionSource();
  for (uint64_t done = step; done <= (uint64_t)frames; done += step) {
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
  PositionOffset = 0;
}

// A mixing thread held up: while Stalled it sees the device where the stall began, and the device
// goes on playing the looping ring meanwhile.
std::atomic<bool> Stalled{false};
std::atomic<uint32_t> StalledAt{0};
uint32_t StallablePosition() { return Stalled ? StalledAt.load() : PlatformAudioGetPosition(); }

// Order and row reported while the device plays a block.
struct Report {
  int32_t order, row;
  bool operator==(const Report&) const = default;
};

TEST_F(Output, AThreadHeldUpPastTheRingGoesOnWithTheMusicAfterSilence) {
  const std::vector<uint8_t> bytes = TestModule();
  const uint64_t step = 4410;  // 100 ms, ending on the thread's polls
  const uint64_t total = 90 * step;
  const uint64_t stallFrom = 10 * step;
  const uint64_t pollFrames = 221;  // 5 ms

  // Reference: the sound, and the report while each block plays, of a run nothing holds up.
  // Steps of 20 ms (882 frames) end on polls and visit every 884-frame block.
  ASSERT_TRUE(PlayerOpenOutput(44100, 16));
  Song* song = XmLoad(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_TRUE(SongPlay(song));
  std::vector<Report> byBlock(total / 884 + 1, Report{-1, -1});
  for (uint64_t done = 882; done <= total; done += 882) {
    Run(882);
    byBlock[done / 884] = {SongGetOrder(song), SongGetRow(song)};
  }
  for (const Report& r : byBlock) ASSERT_NE(r.order, -1);
  std::vector<int16_t> music((size_t)total * 2);
  OfflineAudioCopy(0, total, reinterpret_cast<uint8_t*>(music.data()));
  EXPECT_EQ(SoundLateTimes, 0u);
  EXPECT_TRUE(SongFree(song));
  PlayerCloseOutput();

  struct Case {
    const char* what;
    uint64_t stallFrames;
  };
  const Case cases[] = {
      {"within the music written ahead", 15 * step},
      {"past the music written ahead, less than two rings", 25 * step},
      {"more than two whole rings", 43 * step},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OfflineReset();
    XmInstallStream();
    ASSERT_TRUE(PlayerOpenOutput(44100, 16));
    song = XmLoad(bytes);
    ASSERT_NE(song, nullptr);
    OutputPositionSource = StallablePosition;
    ASSERT_TRUE(SongPlay(song));
    Run(stallFrom);
    StalledAt = PlatformAudioGetPosition();
    Stalled = true;
    Run(c.stallFrames);
    Stalled = false;
    const uint64_t wake = stallFrom + c.stallFrames;
    std::vector<std::pair<uint64_t, Report>> reports;  // device frame, report
    for (uint64_t done = wake + step; done <= total; done += step) {
      Run(step);
      reports.push_back({done, {SongGetOrder(song), SongGetRow(song)}});
      EXPECT_EQ(HeardBlock, (int32_t)(done % (uint64_t)RingFrames / (uint64_t)BlockFrames)) << done;
      EXPECT_EQ(WriteBlock, HeardBlock.load()) << done;
    }
    std::vector<int16_t> played((size_t)total * 2);
    OfflineAudioCopy(0, total, reinterpret_cast<uint8_t*>(played.data()));
    EXPECT_TRUE(SongFree(song));
    OutputPositionSource = PlatformAudioGetPosition;

    // The music plays in order up to where the thread last wrote it: the end of the ring ahead of
    // the block the device was in when the thread stopped.
    size_t heard = 0;
    while (heard < played.size() && played[heard] == music[heard]) ++heard;
    heard /= 2;
    char line[200] = "";
    const bool said = SoundLateSummary(line, sizeof line);
    if (wake < heard) {
      EXPECT_EQ(heard, total) << "a stall within the music written ahead changes nothing";
      EXPECT_EQ(SoundLateTimes, 0u);
      EXPECT_FALSE(said);
      for (const auto& [frame, report] : reports) EXPECT_EQ(report, byBlock[frame / BlockFrames]) << frame;
    } else {
      EXPECT_EQ(heard % (uint64_t)BlockFrames, 0u);
      EXPECT_GE(heard, stallFrom + (uint64_t)RingFrames - (uint64_t)BlockFrames);
      // Old blocks play on until the thread's next poll; then silence to the end of the device's
      // block, and from the next block the music from where it stopped, none skipped or repeated.
      const uint64_t resume = (wake + BlockFrames - 1) / BlockFrames * BlockFrames;
      // The thread counts the music it let go unheard, and the user is told so.
      EXPECT_EQ(SoundLateTimes, 1u);
      EXPECT_EQ(SoundLateFrames, resume - heard);
      EXPECT_TRUE(said);
      EXPECT_NE(std::strstr(line, "1 time:"), nullptr) << line;
      for (uint64_t f = wake + pollFrames; f < resume; ++f)
        ASSERT_TRUE(played[2 * f] == 0 && played[2 * f + 1] == 0) << f;
      EXPECT_TRUE(std::equal(played.begin() + 2 * resume, played.end(), music.begin() + 2 * heard));
      // The reports follow the music as heard: those of the undisturbed run, shifted by the gap.
      const uint64_t shiftBlocks = (resume - heard) / BlockFrames;
      for (const auto& [frame, report] : reports)
        EXPECT_EQ(report, byBlock[frame / BlockFrames - shiftBlocks]) << frame;
    }
  }
}

TEST_F(Output, EveryFallBehindIsCountedAndANewPlayCountsAfresh) {
  ASSERT_TRUE(PlayerOpenOutput(44100, 16));
  Song* song = XmLoad(TestModule());
  ASSERT_NE(song, nullptr);
  OutputPositionSource = StallablePosition;
  ASSERT_TRUE(SongPlay(song));
  // Two stalls past the music written ahead (3 s and 2.5 s), each from the middle of a block, so
  // that the thread's last pass and its first after the wake fall in the blocks where they began
  // and ended. Lost: from the end of the ring ahead of the first block to the end of the second.
  uint64_t lost = 0;
  for (const uint64_t stall : {150 * 884ull, 125 * 884ull}) {
    Run(884 * 10 + (884 + 442 - PlatformAudioGetPosition() / 4 % 884) % 884);
    StalledAt = PlatformAudioGetPosition();
    const uint64_t from = StalledAt / 4;
    Stalled = true;
    Run(stall);
    Stalled = false;
    Run(221);
    const uint64_t written = (from / 884 + 100) * 884;
    lost += (from + stall) / 884 * 884 + 884 - written;
  }
  EXPECT_EQ(SoundLateTimes, 2u);
  EXPECT_EQ(SoundLateFrames, lost);
  char line[200];
  ASSERT_TRUE(SoundLateSummary(line, sizeof line));
  char expected[64];
  std::snprintf(expected, sizeof expected, "2 times: %.2f s", (double)lost / 44100);
  EXPECT_NE(std::strstr(line, expected), nullptr) << line;
  ASSERT_TRUE(SongPlay(song));
  EXPECT_EQ(SoundLateTimes, 0u);
  EXPECT_EQ(SoundLateFrames, 0u);
  EXPECT_FALSE(SoundLateSummary(line, sizeof line));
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
