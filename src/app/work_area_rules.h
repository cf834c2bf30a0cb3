#pragma once
// The canvas menu's work-area commands as rectangles: where each command
// puts the work area (Left, Top, Right, Bottom; right and bottom exclusive)
// before TDocumentState::SetWorkArea clips it to the picture. W x H is the
// picture's size; halving truncates toward zero.
#include "platform/types.h"

enum class TWorkAreaPlace {
  Center,
  CenterHorizontally,
  CenterVertically,
  AlignLeft,
  AlignRight,
  AlignTop,
  AlignBottom,
};

// "Center", "Align to Left" ... : the same size at its new place.
TRect PlaceWorkArea(TWorkAreaPlace place, const TRect& wa, int W, int H);
// "Increase by.." (a, b) and "Decrease by.." (the amounts negated).
TRect GrowWorkArea(const TRect& wa, int a, int b);
// "1:1 Aspect Ratio (square)": the shorter side on both axes, centred when
// the work area spans the picture's whole width or height.
TRect SquareWorkArea(const TRect& wa, int W, int H);
// The ratio (r >= 1, or its inverse) given to the work area's longer side,
// kept inside the picture from the area's corner; centred like the square.
TRect ApplyAspectRatio(const TRect& wa, float r, int W, int H);
// "Adopt Current Layer Aspect Ratio": the width kept and the height from
// the ratio when r > 1, else the height kept.
TRect AdoptRatioWorkArea(const TRect& wa, double r);
