#include "browser/browser_picture_io.h"

#include <optional>

#include "imageio/imaging_io.h"
#include "imaging/flip_rotate.h"
#include "imaging/ie_bitmap.h"
#include "imaging/ie_icc.h"
#include "imaging/ie_lists.h"
#include "imaging/jpeg_markers.h"

void LoadFileForBrowser(TImagingIO& io, const std::string& fileName) {
  TIOParamsVals& p = io.Params();
  p.ICO_BACKGROUND = TIERGB{255, 255, 255};
  SetRawLoadParams(p);
  // What the browser shows, prints and converts is the photo as its camera meant it.
  p.JPEG_ENABLEADJUSTORIENTATION = true;
  p.TIFF_ENABLEADJUSTORIENTATION = true;
  // Colour management is chosen for this load alone: the component's later
  // loads go back to what they had, also when this one raises.
  struct TRestore {
    TImagingIO& io;
    std::optional<bool> previous;
    ~TRestore() { io.ColorManagement = previous; }
  } restore{io, io.ColorManagement};
  if (p.GETTHUMBNAIL) {
    io.ColorManagement = false;
    io.LoadFromFileDetected(fileName);
    return;
  }
  p.DEFAULT_ICC.Obtain<TIEICC>().LoadSRGBProfile();
  io.ColorManagement = true;
  io.LoadFromFile(fileName);
}

bool LoadPictureFile(TIEBitmap& bitmap, const std::string& fileName) {
  TImagingIO io;
  io.SetAttachedIEBitmap(&bitmap);
  LoadFileForBrowser(io, fileName);
  return !io.Aborting;
}

void SaveFileForBrowser(TImagingIO& io, const std::string& fileName) {
  // A converted GIF keeps its frame's place, as the source had it.
  io.Params().ForgetSourceProfilesAndMarkers();
  io.SaveToFile(fileName);
}

void ApplyExifOrientation(TIEBitmap& bitmap, int orientation) {
  const TIERGB black{0, 0, 0};
  auto turn = [&](double angle) { RotateIEBitmap(bitmap, false, angle, black, TIEProgressRec{}); };
  switch (orientation) {
    case 2: FlipIEBitmap(bitmap, 0); break;
    case 3: FlipIEBitmap(bitmap, 1), FlipIEBitmap(bitmap, 0); break;
    case 4: FlipIEBitmap(bitmap, 1); break;
    case 5: turn(-90), FlipIEBitmap(bitmap, 0); break;
    case 6: turn(-90); break;
    case 7: turn(90), FlipIEBitmap(bitmap, 0); break;
    case 8: turn(90); break;
    default: break;
  }
}
