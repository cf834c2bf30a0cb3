/*
 * Shows a still capture of the screen in a frameless, topmost window over that screen and turns
 * the first mouse release into a pick. The capture is copied and set to 24-bit, then converted
 * once to a QImage tagged with the capture's ratio so that it draws at logical size, centred by
 * PictureRect. PixelAt maps a window point back through the same rectangle and ratio to a device
 * pixel. Image1MouseUp reports the colour only in pick mode and then closes the window, which
 * deletes it.
 */
#include "app/screen_color_pick.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "app/canvas_tools.h"
#include "dialogs/dialog_host.h"
#include "platform/bitmap_qimage.h"

TScreenColorPickWindow::TScreenColorPickWindow(const TScreenCapture& capture, QScreen* screen)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  capture_.Picture.Assign(capture.Picture);
  capture_.Picture.SetPixelFormat(pf24bit);
  capture_.Ratio = capture.Ratio;
  setObjectName("Form6");
  setWindowTitle("Screenshot");
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A zero, negative or non-finite ratio would spoil the divisions in PictureRect, so it becomes
  // 1.
  if (capture_.Ratio <= 0 || !std::isfinite(capture_.Ratio)) capture_.Ratio = 1;
  image_ = BitmapToQImage(capture_.Picture);
  image_.setDevicePixelRatio(capture_.Ratio);
  setCursor(ToolCursor(kColorPickerCursor));
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    setScreen(screen);
    setGeometry(screen->geometry());
  }
}

QRect TScreenColorPickWindow::PictureRect() const {
  // Device pixels divided by the ratio give the logical size: a capture 2880 pixels wide at ratio
  // 2 stands 1440 wide.
  const int w = int(std::lround(capture_.Picture.Width() / capture_.Ratio));
  const int h = int(std::lround(capture_.Picture.Height() / capture_.Ratio));
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

bool TScreenColorPickWindow::PixelAt(QPointF at, TColor& color) const {
  const QRect r = PictureRect();
  const TBitmap& p = capture_.Picture;
  // floor rather than truncation, so points just left of or above the picture give -1 and are
  // rejected.
  const int x = int(std::floor((at.x() - r.left()) * capture_.Ratio));
  const int y = int(std::floor((at.y() - r.top()) * capture_.Ratio));
  if (x < 0 || y < 0 || x >= p.Width() || y >= p.Height()) return false;
  // Bytes are read as blue, green, red at 3 per pixel, which the 24-bit conversion in the
  // constructor provides.
  const uint8_t* s = p.ScanLine(y) + size_t(x) * 3;
  color = RGB(s[2], s[1], s[0]);
  return true;
}

void TScreenColorPickWindow::Image1MouseUp(QPointF at) {
  // picked_ keeps a second release from picking or closing again.
  if (picked_) return;
  picked_ = true;
  TColor color = 0;
  if (PickMode == kPickColorMode && PixelAt(at, color) && OnPick) OnPick(color);
  close();
}

void TScreenColorPickWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(PictureRect().topLeft(), image_);
}

void TScreenColorPickWindow::mouseReleaseEvent(QMouseEvent* event) { Image1MouseUp(event->position()); }
