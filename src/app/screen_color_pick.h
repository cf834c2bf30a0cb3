#pragma once
// The desktop colour pick ("Screenshot"): a borderless window that stays on
// top and covers the screen with a still picture of it, taken before the
// window opened. One mouse release ends it: in the "pickcolor" mode the
// captured pixel under the mouse is handed to OnPick first. The picture is
// kept in device pixels; mouse positions are mapped through the screen's
// device-pixel ratio.
#include <QWidget>
#include <functional>
#include <string>

#include "platform/bitmap.h"
#include "platform/types.h"

class QScreen;

// The mode text of the colour pick.
inline constexpr const char* kPickColorMode = "pickcolor";
// The message when the screen could not be read.
inline constexpr const char* kScreenNotReadMessage =
    "The screen could not be read, so no colour can be picked from it.";

// A screen's picture in device pixels and its device-pixel ratio.
struct TScreenCapture {
  TBitmap Picture;  // 24 bits
  double Ratio = 1;
};

class TScreenColorPickWindow : public QWidget {
  Q_OBJECT
 public:
  // Takes the capture; covers `screen` (the primary one when null).
  TScreenColorPickWindow(const TScreenCapture& capture, QScreen* screen);

  // kPickColorMode: a click picks a colour; any other text: it only closes.
  std::string PickMode;
  // The picked colour, before the window closes.
  std::function<void(TColor)> OnPick;

  const TScreenCapture& Capture() const { return capture_; }
  // The captured pixel under a point of the window; false beside the picture.
  bool PixelAt(QPointF at, TColor& color) const;
  // The mouse release: picks (in its mode) and closes.
  void Image1MouseUp(QPointF at);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Where the picture stands, centred, in window coordinates.
  QRect PictureRect() const;
  TScreenCapture capture_;
  QImage image_;
  bool picked_ = false;
};
