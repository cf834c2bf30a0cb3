/*
 * Maps the browser's image names to built-in Qt resource paths, loads those images into 24-bit
 * bitmaps and builds the drag cursor; the name lookup is the one place that ties names to
 * resources.
 */
#include "browser/browser_images.h"

#include <cstring>

#include <QPixmap>

#include "platform/bitmap.h"

namespace {

// Exact, case-sensitive match; any other name yields an empty path.
QString ResourceOf(const std::string& name) {
  if (name == "CHECK_YES") return QStringLiteral(":/browser/check_yes.xpm");
  if (name == "CHECK_NO") return QStringLiteral(":/browser/check_no.xpm");
  if (name == "INFO_BOX") return QStringLiteral(":/browser/info_box.xpm");
  if (name == "ROTATEBTNS1") return QStringLiteral(":/browser/rotatebtns1.xpm");
  if (name == "CRDRAG_PLUS") return QStringLiteral(":/browser/crdrag_plus.xpm");
  return {};
}

}  // namespace

void ImageToBitmap(const QImage& image, TBitmap& bitmap) {
  const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(rgb.width(), rgb.height());
  // Rows are copied one by one, three bytes per pixel, because a QImage row may carry padding
  // beyond width × 3.
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(bitmap.ScanLine(y), rgb.constScanLine(y), size_t(rgb.width()) * 3);
  bitmap.Changed();
}

bool LoadBrowserImage(const std::string& name, TBitmap& bitmap) {
  const QString path = ResourceOf(name);
  if (path.isEmpty()) return false;
  QImage image(path);
  if (image.isNull()) return false;
  ImageToBitmap(image, bitmap);
  return true;
}

QCursor BrowserDragCursor() {
  const QPixmap pixmap(ResourceOf("CRDRAG_PLUS"));
  if (pixmap.isNull()) return QCursor(Qt::DragCopyCursor);
  return QCursor(pixmap, 0, 0);
}
