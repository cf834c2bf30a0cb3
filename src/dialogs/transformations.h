#pragma once
// The ten geometric transformations of the Transform menu (flips, wave,
// whirlpool, skew, added borders, rotation, 3D bevel, seamless tiling and
// drop shadow) as plain picture operations: the Transformations dialog turns
// its slider values into TTransformInputs and runs them on its working copy,
// at preview size or at full size. A layer's colour and transparency (a grey
// picture, 0 opaque, 255 invisible) are transformed together, so that they
// stay aligned and keep one size.
#include <array>

#include "platform/bitmap.h"
#include "platform/types.h"

class Tmypix;

struct TTransformInputs {
  int Code = 0;
  // The positions of the four sliders (Rotate's first is in tenths of a degree).
  std::array<int, 4> Values{};
  // The 3D Bevel's "Bumping" amount.
  int Bump = 10;
  // Drop Shadow: the colour of the added margin (and of the shadow, darkened
  // by the transparence) on the background.
  TColor BackColor = RGB(255, 255, 255);
  // The working picture's scale against the document (below 1 in the fit
  // view): slider values that are sizes in pixels are multiplied by it.
  double Scale = 1;
};

// Rotate by exactly a quarter or a half turn goes through the exact turn;
// any other angle through the smooth one.
bool IsExactTurn(int tenthsOfDegree);

// Transforms the colour picture (24-bit) and, when given, the layer's
// transparency picture (24-bit grey of the same size) in place. Codes
// outside 0..9 change nothing.
void TransformPicture(Tmypix& pix, const TTransformInputs& in, TBitmap& colour, TBitmap* transparency);

// The colour and the transparency joined into the side-by-side layout
// (colour left, transparency right), in `colour`.
void JoinSideBySide(TBitmap& colour, const TBitmap& transparency);
// The reverse: the right half goes into `transparency`, `colour` keeps the left.
void SplitSideBySide(TBitmap& colour, TBitmap& transparency);
