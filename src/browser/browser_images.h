#pragma once
// The browser's own images, built into the program: the check box states
// "CHECK_YES" and "CHECK_NO" (13 x 13), the info button "INFO_BOX" (12 x 15),
// the strip of rotate buttons "ROTATEBTNS1" (six 20 x 20 buttons: left,
// middle and right up, then the same pressed) and the drag cursor
// "CRDRAG_PLUS". Pixels of the item images that are magenta are transparent
// when the image's top-left pixel is magenta.
#include <string>

#include <QCursor>
#include <QImage>

class TBitmap;

// The resource of that name as a 24-bit bitmap; false (bitmap untouched)
// for an unknown name.
bool LoadBrowserImage(const std::string& name, TBitmap& bitmap);
// The drag cursor of a copying drag (its hot spot at the arrow's tip).
QCursor BrowserDragCursor();
// An image as a 24-bit bitmap.
void ImageToBitmap(const QImage& image, TBitmap& bitmap);
