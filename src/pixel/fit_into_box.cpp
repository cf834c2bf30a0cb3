// Fitting a picture into a box with the processing component's Lanczos
// resampling. Kept apart from resize_crop.cpp because it is the one
// resizing operation that needs that component.
#include "pixel/pixlib.h"
#include "pixel/processing_calls.h"
#include "pixel/resize_crop.h"

void Tmypix::FitIntoBox(TBitmap& picture, int boxWidth, int boxHeight, bool centre, TColor color) {
  const int w = picture.Width(), h = picture.Height();
  if (w < 1 || h < 1) return;                 // no aspect ratio to keep
  if (boxWidth < 0 || boxHeight < 0) return;  // no bitmap has a negative side
  // A box with a side of 0 resamples to nothing (the picture stays) and,
  // centred, leaves an empty box-sized picture.
  int nw = 0, nh = 0;
  pixel::FitIntoBoxSize(w, h, boxWidth, boxHeight, nw, nh);
  pixel_processing::ResampleLanczos3(picture, nw, nh);
  if (centre) pixel::CentreOnBackground(picture, boxWidth, boxHeight, nw, nh, color);
}
