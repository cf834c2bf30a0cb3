#pragma once
// The bitmap as a Qt image, for showing on screen and for printing. 24- and
// 32-bit bitmaps are copied row by row; other formats go through a 24-bit copy.
// The 4th byte of 32-bit pixels is not alpha in this program, so the image is
// opaque.
#include <QImage>

class TBitmap;

QImage BitmapToQImage(const TBitmap& bitmap);
