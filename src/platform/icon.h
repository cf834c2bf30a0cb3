#pragma once
// An icon as the program builds one: a colour image and a 1-bit mask of the
// same size (mask black = opaque, white = transparent), with a hot spot.
#include "platform/bitmap.h"
#include "platform/types.h"

class TIcon {
 public:
  TIcon() { Mask.SetPixelFormat(pf1bit); }
  TIcon(const TIcon&) = delete;
  TIcon& operator=(const TIcon&) = delete;

  bool Empty() const { return Color.Empty(); }
  int Width() const { return Color.Width(); }
  int Height() const { return Color.Height(); }

  TBitmap Color;
  TBitmap Mask;
  TPoint HotSpot;
};
