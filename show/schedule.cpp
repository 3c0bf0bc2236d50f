// The schedule of the whole show and the list of precalculation steps that runs before it.
#include "show/schedule.h"

#include "shell/clear.h"
#include "shell/numeric.h"
#include "shell/window.h"
#include "show/captions.h"
#include "show/gears.h"
#include "show/light_bars.h"
#include "show/ribbons.h"
#include "show/tile_wall.h"

// Maps each caption entry to the caption it draws: entry 0 draws caption 31, entries 1 to 31 draw
// captions 0 to 30, and entry 32 draws caption 32. For example, CaptionEntry<5>, schedule id 29,
// draws caption 4.
const int32_t CaptionOfEntry[CaptionEntryCount] = {31, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                   10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                   21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32};

namespace {

// One draw callback per caption entry: the schedule passes only the local time.
template <int Entry>
void CaptionEntry(int32_t localMs) {
  // Baking the entry into the template gives each caption its own plain function that fits the
  // interval callback type. For example, CaptionEntry<0> draws caption 31 from 12750 to 30000 ms.
  CaptionDraw(localMs, CaptionOfEntry[Entry]);
}

// An instant entry sets only the instant callback, with an end of 0 and a last field of 0.
constexpr TimelineEntry Instant(void (*callback)(), uint32_t startMs) {
  return TimelineEntry{TimelineCallback{.instant = callback}, startMs, 0, 0};
}

// An interval entry sets the interval callback, which receives an int32_t time, with its start and
// end in ms and a last field of 0.
constexpr TimelineEntry Interval(void (*callback)(int32_t), uint32_t startMs, uint32_t endMs) {
  return TimelineEntry{TimelineCallback{.interval = callback}, startMs, endMs, 0};
}

}  // namespace

// The loading steps. The second field of each starts at 0.
PrecalcStep PrecalcList[] = {
    {TrigTablesBuild, 0},     {GearsBuild, 0},    {RibbonTexturesBuild, 0},
    {RibbonMeshesBuild, 0},   {CaptionsBuild, 0}, {LightBarTextureBuild, 0},
};
// Taken from the array's size, so it follows any step that is added or removed; with these six
// steps it is 6. The fault program waits PrecalcStepCount + 10 frames before pressing Escape, so
// the count also shifts that timing.
const int32_t PrecalcStepCount = sizeof(PrecalcList) / sizeof(PrecalcList[0]);

// Each entry's position is its schedule id, and the TimelineId constants in schedule.h must match
// it. Gears are at 2, tile-up steps at 3 to 21, captions at 24 to 56, tile-down steps at 59 to 77,
// and ShowEnd at 79. Inserting an entry moves every later id. Entries are not sorted by start
// time: TileWallDraw starts at 0 but sits at 78. Each down time is the matching up time plus
// 156100, so 1250 becomes 157350. LightBarsOpen ends at 19125, where LightBarsHold starts, the
// same breakpoints TileWallSplit uses.
TimelineEntry Timeline[TimelineSize] = {
    {},  // record 0 never gets a timer
    Instant(SetClearGrey, 12800),
    Interval(GearsDraw, 12900, 80150),
    // The wall fills: one more group of tiles at each step.
    Instant(TileCounterUp, 0),
    Instant(TileCounterUp, 1250),
    Instant(TileCounterUp, 1550),
    Instant(TileCounterUp, 1850),
    Instant(TileCounterUp, 2150),
    Instant(TileCounterUp, 2300),
    Instant(TileCounterUp, 3750),
    Instant(TileCounterUp, 4050),
    Instant(TileCounterUp, 4350),
    Instant(TileCounterUp, 4650),
    Instant(TileCounterUp, 4800),
    Instant(TileCounterUp, 6250),
    Instant(TileCounterUp, 6550),
    Instant(TileCounterUp, 6850),
    Instant(TileCounterUp, 7150),
    Instant(TileCounterUp, 7300),
    Instant(TileCounterUp, 8750),
    Instant(TileCounterUp, 9350),
    Instant(TileCounterUp, 9950),
    Interval(LightBarsOpen, 12750, 19125),
    Interval(RibbonsDraw, 73500, 290000),
    // Captions, ids 24 to 56.
    Interval(CaptionEntry<0>, 12750, 30000),
    Interval(CaptionEntry<1>, 24000, 45000),
    Interval(CaptionEntry<2>, 26500, 45000),
    Interval(CaptionEntry<3>, 29000, 45000),
    Interval(CaptionEntry<4>, 45500, 55000),
    Interval(CaptionEntry<5>, 53500, 65000),
    Interval(CaptionEntry<6>, 64750, 75000),
    Interval(CaptionEntry<7>, 66750, 75000),
    Interval(CaptionEntry<8>, 78000, 100000),
    Interval(CaptionEntry<9>, 79500, 100000),
    Interval(CaptionEntry<10>, 81000, 100000),
    Interval(CaptionEntry<11>, 82500, 100000),
    Interval(CaptionEntry<12>, 84000, 100000),
    Interval(CaptionEntry<13>, 85500, 100000),
    Interval(CaptionEntry<14>, 91500, 110000),
    Interval(CaptionEntry<15>, 93000, 110000),
    Interval(CaptionEntry<16>, 94500, 110000),
    Interval(CaptionEntry<17>, 96000, 110000),
    Interval(CaptionEntry<18>, 97500, 110000),
    Interval(CaptionEntry<19>, 99000, 110000),
    Interval(CaptionEntry<20>, 105000, 120000),
    Interval(CaptionEntry<21>, 106500, 120000),
    Interval(CaptionEntry<22>, 108000, 120000),
    Interval(CaptionEntry<23>, 114000, 130000),
    Interval(CaptionEntry<24>, 115500, 130000),
    Interval(CaptionEntry<25>, 117000, 130000),
    Interval(CaptionEntry<26>, 123000, 140000),
    Interval(CaptionEntry<27>, 125500, 140000),
    Interval(CaptionEntry<28>, 127000, 140000),
    Interval(CaptionEntry<29>, 133000, 150000),
    Interval(CaptionEntry<30>, 135500, 150000),
    Interval(CaptionEntry<31>, 137000, 150000),
    Interval(CaptionEntry<32>, 148000, 170000),
    Interval(LightBarsHold, 19125, 200000),
    Interval(LightBarsClose, 149000, 250700),
    // The wall empties in the rhythm in which it filled, 156100 ms later.
    Instant(TileCounterDown, 156100),
    Instant(TileCounterDown, 157350),
    Instant(TileCounterDown, 157650),
    Instant(TileCounterDown, 157950),
    Instant(TileCounterDown, 158250),
    Instant(TileCounterDown, 158400),
    Instant(TileCounterDown, 159850),
    Instant(TileCounterDown, 160150),
    Instant(TileCounterDown, 160450),
    Instant(TileCounterDown, 160750),
    Instant(TileCounterDown, 160900),
    Instant(TileCounterDown, 162350),
    Instant(TileCounterDown, 162650),
    Instant(TileCounterDown, 162950),
    Instant(TileCounterDown, 163250),
    Instant(TileCounterDown, 163400),
    Instant(TileCounterDown, 164850),
    Instant(TileCounterDown, 165450),
    Instant(TileCounterDown, 166050),
    Interval(TileWallDraw, 0, 200000),
    Interval(ShowEnd, 171700, 200000),
};
