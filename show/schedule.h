// The show's script: which callback runs when, and the precalculation steps before it.
#pragma once
#include <cstdint>

#include "shell/program.h"
#include "shell/timeline.h"

// Schedule ids of the entries that other code and tests look up.
constexpr int TimelineIdClearGrey = 1;
constexpr int TimelineIdGears = 2;
constexpr int TimelineIdTileUpFirst = 3;     // 19 ids, 3 to 21
constexpr int TimelineIdLightBarsOpen = 22;
constexpr int TimelineIdRibbons = 23;
constexpr int TimelineIdCaptionFirst = 24;   // 33 ids, 24 to 56
constexpr int TimelineIdLightBarsHold = 57;
constexpr int TimelineIdLightBarsClose = 58;
constexpr int TimelineIdTileDownFirst = 59;  // 19 ids, 59 to 77
constexpr int TimelineIdTileWall = 78;
constexpr int TimelineIdShowEnd = 79;
constexpr int TileStepCount = 19;
constexpr int CaptionEntryCount = 33;

// The caption index that each caption entry (ids 24 to 56) shows, in id order.
extern const int32_t CaptionOfEntry[CaptionEntryCount];
