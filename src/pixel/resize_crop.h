#pragma once
// Pieces of the resizing, fitting and framing operations that the Tmypix
// methods share (and that tests reach without the processing component).
#include "pixel/pixlib.h"

namespace pixel {

// Scales src into dst, both already sized (bpp 3 or 4, the same for both),
// in 15-bit fixed point: destination column i samples the source at
// i x (((source width - 1) << 15) div destination width), rows alike. Nothing
// when either picture is empty.
void BilinearScale(const TBitmap& src, TBitmap& dst, int bpp);

// The size that keeps a w x h picture's aspect ratio inside a box: the full
// box width when the box is relatively taller, else the full box height.
void FitIntoBoxSize(int w, int h, int boxWidth, int boxHeight, int& newWidth, int& newHeight);

// The picture becomes boxWidth x boxHeight filled with the colour, with the
// old picture drawn at ((box - fitted size) div 2). The offset comes from the
// fitted size, not the picture's: a side that rounds to 0 keeps its length
// through the resampling, and is still placed as a side of 0.
void CentreOnBackground(TBitmap& picture, int boxWidth, int boxHeight, int fittedWidth, int fittedHeight,
                        TColor color);

// Steps 1 and 2 of Tmypix::DrawFrame: the four bands filled with the colour
// (the canvas pen and brush take it), then every band pixel blended with the
// texture pixel at the same place at a transparency of the rounded fraction
// x 100. Sets pf24bit unless the picture is 24- or 32-bit.
void DrawFrameBands(Tmypix& pix, TBitmap& picture, TColor color, int frameWidth, int frameHeight,
                    const TBitmap& texture, double transparencyFraction, TPixelBlendMode mode);

}  // namespace pixel
