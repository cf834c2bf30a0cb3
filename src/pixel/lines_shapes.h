#pragma once
// The two antialiased lines that Tmypix::DrawLine draws under the canvas's
// own line: a one-pixel line and a band of a width, both in the pen colour,
// with Wu's 16-bit error accumulator weighting the pixel pairs at the edges.
#include "platform/canvas.h"

// One-pixel line: both end pixels in the pen colour, the pixel pairs in
// between weighted by the accumulator.
void DrawAntialiasedLine(TCanvas& canvas, int x0, int y0, int x1, int y1);
// A band `width` pixels across with weighted pixels along both edges.
void DrawAntialiasedThickLine(int width, TCanvas& canvas, int x0, int y0, int x1, int y1);
