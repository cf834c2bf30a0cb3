#include "pixel/processing_calls.h"

#include "imaging/imaging_proc.h"

namespace pixel_processing {

void ResampleLanczos3(TBitmap& picture, int newWidth, int newHeight) {
  if (picture.Empty()) return;
  TImagingProc proc(nullptr);
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&picture);
  proc.Resample(newWidth, newHeight, rfLanczos3);
}

}  // namespace pixel_processing
