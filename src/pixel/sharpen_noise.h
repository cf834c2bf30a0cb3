#pragma once
// Pieces of the neighbourhood filters that other effects repeat.
#include "pixel/effect_frame.h"

namespace pixel {

// Rank filters of the 3 x 3 neighbourhood, per channel.
enum TRankMode { kRankMedian = 0, kRankMinimum = 1, kRankMaximum = 2 };

// One pass of a rank filter over the inside of the area (its one-pixel ring
// stays), blended in at the strength percent. Returns whether any pixel
// changed, so that repeated passes can stop once the picture is stable.
bool RankFilterPass(TBitmap& picture, const EffectArea& area, int mode, int strength);

}  // namespace pixel
