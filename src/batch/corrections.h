#pragma once
// Clarify, Smart Flash and Reduce Hilights: automatic corrections of an area
// of a picture, in place. Each builds a weight mask from a copy of the area,
// runs tone operations on a full copy of the picture, and blends the copy back
// through the mask, so only the tonal zone the mask selects changes. The
// picture itself is written once, by that final merge.
//
// Areas are Left, Top, Right, Bottom; callers pass (0, 0, width, height),
// which is clipped to the picture (right and bottom inclusive once clipped).
#include <functional>

#include "pixel/bitmap_editor.h"
#include "platform/bitmap.h"

// Progress in percent (25 after the area copy, 100 once the mask is built,
// 0 at the end, also when an operation throws).
using TCorrectionProgress = std::function<void(int percent)>;

// The fill-light curve Smart Flash mixes for a share k of deep shadows:
// k x 1.11 x curve A + (1 - k) x curve B, in single precision.
float SmartFlashFillLight(float k, float x);
// The curve mix Smart Flash picks for the share r of deep shadows
// (luminance 20..43) among the dark pixels (luminance 0..57).
float SmartFlashFillLightFactor(float r);

// Local contrast in the midtones: a contrast curve of Round(strength x 0.39),
// saturation scaled by 1 - |strength / 255 / 3.2| and an unsharp mask,
// merged through a midtones mask.
void ApplyClarify(TBitmap* bitmap, const TbeArea& area, int strength);

// Lifts the shadows: a boost curve merged at opacity `boost`, then the fill
// light merged at opacity `strength`, both through a shadows mask of block
// size max(1, radius). Boost and strength 0 leave the picture alone.
void ApplySmartFlash(TBitmap* bitmap, const TbeArea& area, int boost, int radius, int strength);
void ApplySmartFlashEx(TBitmap* bitmap, const TbeArea& area, int boost, const TCorrectionProgress& onProgress,
                       int radius, int strength);

// Darkens the highlights through a highlights mask of block size
// max(1, radius), merged at opacity `strength` (0 changes nothing).
void ApplyReduceHilights(TBitmap* bitmap, const TbeArea& area, int strength, int radius);
void ApplyReduceHilightsEx(TBitmap* bitmap, const TbeArea& area, int strength, const TCorrectionProgress& onProgress,
                           int radius);
