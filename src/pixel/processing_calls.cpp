/*
 * Each wrapper builds a TImagingProc that lives only for the call, so calls share no state and can
 * run in any order.
 */
#include "pixel/processing_calls.h"

#include "imaging/imaging_proc.h"
#include "imaging/imaging_proc_geometry.h"

namespace pixel_processing {

void ResampleLanczos3(TBitmap& picture, int newWidth, int newHeight) {
  if (picture.Empty()) return;
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture);
  proc.Resample(newWidth, newHeight, rfLanczos3);
}

std::vector<TRGBQuad> OptimalPalette(TBitmap& picture24, int count) {
  // Stays empty, and is returned as is, when the picture is empty.
  std::vector<TRGBQuad> result;
  if (picture24.Empty()) return result;
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture24);
  std::vector<TIERGB> palette;
  proc.CalcOptimalPalette(palette, 0, count);
  // Each TIERGB entry becomes a TRGBQuad in blue, green, red order with the reserved byte set to
  // 0.
  for (const TIERGB& c : palette) result.push_back(TRGBQuad{c.b, c.g, c.r, 0});
  return result;
}

void RotateWithoutAntialias(TBitmap& picture, int degrees) {
  if (picture.Empty()) return;
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture);
  proc.Rotate(degrees, false, 0, kProcBackground);
}

}  // namespace pixel_processing
