#pragma once
// Loading and saving picture files with the browser's reader settings, and
// turning a picture upright by its EXIF orientation.
#include <string>

class TImagingIO;
class TIEBitmap;
class TIOParamsVals;

// Loads a file into the component's image with the browser's settings: white
// behind icons, the camera-raw look of the browser, pictures upright by their
// orientation tag. With GETTHUMBNAIL set the file is read by content (an
// embedded thumbnail when there is one); otherwise by its extension, with the
// file's own colour profile converted to sRGB for this load only (never the
// process-wide switch, which loads on other threads may be using; the
// component's own colour-management choice is as before afterwards).
// Exceptions of the load reach the caller.
void LoadFileForBrowser(TImagingIO& io, const std::string& fileName);
// A new component over the bitmap, LoadFileForBrowser, freed. False when the
// load did not complete.
bool LoadPictureFile(TIEBitmap& bitmap, const std::string& fileName);
// Saves by extension with the current parameters, without the source's colour
// profiles and JPEG markers.
void SaveFileForBrowser(TImagingIO& io, const std::string& fileName);

// Turns the bitmap upright in place for the EXIF orientation values 2 to 8
// (mirrors and quarter turns, no smoothing); other values leave it alone.
void ApplyExifOrientation(TIEBitmap& bitmap, int orientation);
