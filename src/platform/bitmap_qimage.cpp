/*
 * Turns a bitmap into a Qt image of the same size, copying pixel rows as they are and converting
 * other pixel formats to 24-bit first.
 */
#include "platform/bitmap_qimage.h"

#include <cstring>

#include "platform/bitmap.h"

QImage BitmapToQImage(const TBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w <= 0 || h <= 0) return {};
  if (bitmap.PixelFormat() != pf24bit && bitmap.PixelFormat() != pf32bit) {
    TBitmap copy;
    copy.Assign(bitmap);
    copy.SetPixelFormat(pf24bit);
    // The copy is now 24-bit, so this second call goes straight to the row copy and never recurses
    // again.
    return BitmapToQImage(copy);
  }
  const bool wide = bitmap.PixelFormat() == pf32bit;
  QImage image(w, h, wide ? QImage::Format_RGB32 : QImage::Format_BGR888);
  // Only the pixel bytes are copied, not row padding: a 10-pixel 24-bit row moves 30 bytes.
  const size_t rowBytes = size_t(w) * (wide ? 4 : 3);
  // Both formats keep blue first in memory, as the bitmap does.
  for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), rowBytes);
  return image;
}
