#pragma once
// The calls the pixel library makes into the processing component
// (TImagingProc). They are declared here and defined with the processing
// component, which owns resampling filters, palette reduction and rotation;
// the pixel library never imitates them.
//
// Each call works as: a TImagingProc created without a view, AutoUndo off,
// attached to the caller's bitmap (SetAttachedBitmap), the operation run in
// place on that bitmap, the component freed.
#include <vector>

#include "platform/bitmap.h"

namespace pixel_processing {

// TImagingProc.Resample(newWidth, newHeight, rfLanczos3) on the attached
// picture; nothing for an empty picture.
void ResampleLanczos3(TBitmap& picture, int newWidth, int newHeight);

// TImagingProc.CalcOptimalPalette of a 24-bit picture: the best `count`
// colours (1..256) as palette entries; empty for an empty picture.
std::vector<TRGBQuad> OptimalPalette(TBitmap& picture24, int count);

// TImagingProc.Rotate by whole degrees, counter-clockwise, without
// antialiasing and with the component's own background colour.
void RotateWithoutAntialias(TBitmap& picture, int degrees);

}  // namespace pixel_processing
