#pragma once
// The writer of the program's own save dialog: the picture by its file's
// extension with the dialog's input/output parameters. GIF goes through the
// GIF class (octree palette, Floyd-Steinberg) when dithering is asked, and
// through the input/output's own GIF writer otherwise; a BMP of another depth
// than 24 bits is written as it is (palette or fourth bytes and all).
#include <string>

class TBitmap;
class TImagingIO;

// Throws when the file cannot be written (an EInvalidGraphic with the
// reason). The bitmap may be changed (it is the caller's working copy).
void SavePaletteBitmap(TBitmap& bitmap, const std::string& fileName, TImagingIO& dialogIO, bool dither);
