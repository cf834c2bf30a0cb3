// Rectangular frames around a picture: coloured, textured bands and, for the
// three-dimensional frame, two bevels made by Buttonize (light effects).
#include <algorithm>

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "pixel/resize_crop.h"

// Draws the bands, then for a three-dimensional frame saves the interior, bevels twice with
// Buttonize and restores the interior so that only the frame is bevelled.
void Tmypix::DrawFrame(TBitmap& picture, TColor color, int frameWidth, int frameHeight, const TBitmap& texture,
                       double transparencyFraction, TPixelBlendMode mode, bool threeDimensional, bool style) {
  const int bw = frameWidth, bh = frameHeight;
  pixel::DrawFrameBands(*this, picture, color, bw, bh, texture, transparencyFraction, mode);
  if (!threeDimensional) return;

  const int W = picture.Width(), H = picture.Height();
  if (W + H == 0) return;
  TBitmap inner(std::max(0, W - 2 * bw), std::max(0, H - 2 * bh), pf24bit);
  pixel::DrawBitmapAt(inner, -bw, -bh, picture);
  // Bevel overlap grows by one pixel per 25 of band size: bands of 20 and 20 give A = 2.
  const int A = (bh + bw) / 25 + 1;
  // At least 1 keeps the division finite; with W = H = 300 and bands of 20, L = 260 and the inner
  // strength is Round(8400 / 260) = 32.
  const double L = std::max((W + H) / 2.0 - bw - bh, 1.0);
  Buttonize(picture, {std::max(0, bw - A), std::max(0, bh - A), W - bw + A, H - bh + A}, Round(4200.0 * A / L),
            style ? 3 : 4, clWhite);
  // Outer strength follows the band share of the sides, capped at 100: 110 × 40 / 600 gives 7.
  Buttonize(picture, {0, 0, W, H}, std::min(100, Round(110.0 * (bw + bh) / (W + H))), style ? 2 : 1, clWhite);
  pixel::DrawBitmapAt(picture, bw, bh, inner);
}
