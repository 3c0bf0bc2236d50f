// Frames per tick from the tempo, exact on every floating-point unit.
#include <gtest/gtest.h>

#include "player/output.h"
#include "player/song.h"

namespace {
struct RateScope {
  // Saves OutputRate and sets the given rate for the scope; the destructor puts the saved rate
  // back so other tests see it unchanged.
  explicit RateScope(int32_t rate) : saved(OutputRate) { OutputRate = rate; }
  ~RateScope() { OutputRate = saved; }
  int32_t saved;
};
}  // namespace

TEST(SongSetTempo, KnownValues) {
  RateScope rate(44100);
  Song song = {};
  const struct {
    int32_t bpm, frames;
  } cases[] = {{125, 882}, {32, 3445}, {255, 432}, {1, 110250}, {6, 18375}};
  for (const auto& c : cases) {
    SongSetTempo(&song, c.bpm);
    EXPECT_EQ(song.bpm, c.bpm);
    EXPECT_EQ(song.samplesPerTick, c.frames) << c.bpm << " BPM";
  }
}

TEST(SongSetTempo, EveryTempoAtTheUsualRates) {
  Song song = {};
  for (int32_t r : {22050, 44100, 48000}) {
    RateScope rate(r);
    for (int32_t bpm = 1; bpm <= 255; bpm++) {
      SongSetTempo(&song, bpm);
      // rate x 2.5 / bpm, rounded down, in integers.
      ASSERT_EQ(song.samplesPerTick, r * 5 / (2 * bpm)) << r << " Hz, " << bpm << " BPM";
    }
  }
}

TEST(SongSetTempo, DegenerateTempoAndRateStillAdvance) {
  Song song = {};
  {
    RateScope rate(44100);
    SongSetTempo(&song, 0);
    EXPECT_EQ(song.samplesPerTick, 110250);  // taken as 1 BPM
    SongSetTempo(&song, -40);
    EXPECT_EQ(song.samplesPerTick, 110250);
    // 220500 divided by 2000000 is 0, raised to 1 so that each tick still lasts a frame.
    SongSetTempo(&song, 1000000);
    EXPECT_EQ(song.samplesPerTick, 1);
  }
  {
    RateScope rate(0);
    SongSetTempo(&song, 125);
    // A rate of 0 would give 0 frames; it is raised to 1 as well.
    EXPECT_EQ(song.samplesPerTick, 1);
  }
}
