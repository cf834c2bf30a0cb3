#pragma once
// Mirrors and rotations of TIEBitmap pictures: exact quarter turns and flips
// on every layout, rotation by any angle through three shears (optionally
// blended with 12-bit weights) for 24-bit and 8-bit pictures, rotation of
// 1-bit and 8-bit pictures by inverse nearest mapping, and the EXIF
// orientation. Angles are in degrees; a positive angle turns the picture
// counter-clockwise.
#include <cstdint>

#include "imaging/ie_bitmap.h"
#include "imaging/ie_progress.h"

// True when the angle is a whole number divisible by 90.
bool IsMultipleOf90(double angle);

// Direction 0 mirrors left-right, 1 top-bottom; the alpha channel follows.
void FlipIEBitmap(TIEBitmap& bitmap, int direction);

// Exact quarter turn of any layout into dest (allocated here at the swapped
// size in the source's layout, with its palette). Counter-clockwise:
// dest(x, y) = source(W - 1 - y, x); clockwise: dest(x, y) = source(y, H - 1 - x).
// The alpha channel is not touched.
void Rotate90IEBitmap(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise);
// The same restricted to ieRGB24 and to 8-bit pictures (other layouts: nothing).
void Rotate90RGB(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise);
void Rotate90Gray8(TIEBitmap& source, TIEBitmap& dest, bool counterClockwise);

// Rotates in place, alpha channel included (uncovered alpha 0). The angle is
// used to thousandths of a degree and reduced by whole quarter turns, which
// are exact on every layout; the rest is sheared in the picture's own cells
// (smooth blends per sample, 16-bit, signed CIELab and float samples kept
// as they are), iePalette8 without blending (indices), ieBW1 by RotateBW.
// Nothing for angle 0.
void RotateIEBitmap(TIEBitmap& bitmap, bool smooth, double angle, TIERGB background, const TIEProgressRec& progress);

// The three-shear rotation of ieGray8 and iePalette8 pictures (alpha planes);
// other layouts: nothing. The picture's own alpha channel is not touched.
void RotateGray8(TIEBitmap& bitmap, bool smooth, double angle, uint8_t background, const TIEProgressRec& progress);

// 1-bit rotation by the exact angle (90, -90, 270, 180, -180 exact; others by
// inverse mapping with four-decimal sine and cosine). The result replaces
// the picture whole (Assign): a picture's alpha channel is dropped.
void RotateBW(TIEBitmap& bitmap, double angle, bool whiteBackground, const TIEProgressRec& progress);

// The same mapping for ieGray8 and iePalette8 (no interpolation); the result
// replaces the picture whole as well.
void RotateGray8Nearest(TIEBitmap& bitmap, double angle, uint8_t background);

// Turns a decoded picture upright from an EXIF orientation value (2 .. 8;
// other values leave it alone): 2 and 4 mirror, 3 turns half a turn, 5
// transposes, 6 turns a quarter clockwise, 7 transverses, 8 turns a quarter
// counter-clockwise.
void ApplyEXIFOrientation(TIEBitmap& bitmap, int orientation);
// The orientation that undoes another (6 and 8 swap; the others undo
// themselves).
int InverseEXIFOrientation(int orientation);
