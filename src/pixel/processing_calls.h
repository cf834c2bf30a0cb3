#pragma once
// The calls the pixel library makes into the processing component
// (TImagingProc). They are declared here and defined with the processing
// component, which owns resampling filters, palette reduction and rotation;
// the pixel library never imitates them.
//
// Each call works as: a TImagingProc created without a view, AutoUndo off,
// attached to the caller's bitmap (SetAttachedBitmap), the operation run in
// place on that bitmap, the component freed.
#include "platform/bitmap.h"

namespace pixel_processing {

// TImagingProc.Resample(newWidth, newHeight, rfLanczos3) on the attached
// picture; nothing for an empty picture.
void ResampleLanczos3(TBitmap& picture, int newWidth, int newHeight);

}  // namespace pixel_processing
