#pragma once
// Tbrushprevform: a borderless window that shows the brush size while the
// Tools window's size control moves, and closes itself about a second after
// the size stops changing (its timer looks every 1000 ms and closes the
// window when the size is the one it saw the last time).
#include <QLabel>
#include <QRect>
#include <climits>

#include "platform/bitmap.h"
#include "platform/canvas.h"

class QTimer;

class Tbrushprevform : public QLabel {
  Q_OBJECT
 public:
  explicit Tbrushprevform(QWidget* owner = nullptr);
  // The picture of a brush of `size` at the view's zoom: a square of
  // round(size x 2 x zoom) pixels, at most `maxSide`, with the outline of the
  // brush, and the size written in it when round(size x zoom) > 15, in
  // `font` (the preview window's own font when it shows the picture).
  static void DrawBrushSize(TBitmap& picture, int size, double zoom, int maxSide = INT_MAX,
                            const TFont& font = TFont());
  // The place of the preview beside the size control `beside` (screen
  // coordinates) on the usable screen `area`: right of it, top edges level,
  // where a square of `side` fits there; else left of it, below it (left
  // edges level) or above it, the first that takes it whole, or the one with
  // the most room, the square made smaller to fit. The preview thus stays on the screen and never covers the
  // control being dragged.
  static QRect PlaceBeside(const QRect& beside, int side, const QRect& area);
  // Sizes, places beside the size control (screen coordinates) and shows the
  // preview of a brush size.
  void ShowBrushSize(int size, double zoom, const QRect& sizeControl);
  void Timer1Timer();
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int lastWidth_ = -1;
};
