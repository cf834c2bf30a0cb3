#pragma once
// "Redefine object": scales and turns the current object (the object
// clipboard, a picture in the side-by-side layout: colour left, transparency
// as grey right). The preview shows the turned object over white; "OK" writes
// the scaled and turned object back.
#include <QDialog>

#include "platform/bitmap.h"

class QLabel;
class QPushButton;
class QSpinBox;
class TDialogHost;

// The resampling that ResizeObject does, by its own numbers (not those of
// TResampleFilter).
enum TObjectResizeFilter : int {
  orBilinear = 0,  // the pixel library's bilinear resize
  orTriangle = 1,  // the processing component's filters from here on
  orHermite = 2,
  orLanczos3 = 3,
  orBSpline = 4,
  orMitchell = 5,
};
// Both halves of a side-by-side object resized to halfWidth x height with
// the resampling `filter` names; any other number leaves the object as it is.
void ResizeObject(TBitmap& object, int halfWidth, int height, int filter);
// The filter "Redefine object" and the repository's "Resize.." scale with.
inline constexpr int kRedefineObjectFilter = orLanczos3;
// Both halves turned by the angle (degrees, clockwise) and joined
// again; the area the turn uncovers is white, so invisible in the
// transparency half.
void RotateObject(TBitmap& object, double angle);

class TRedefineObjectWindow : public QDialog {
  Q_OBJECT
 public:
  TRedefineObjectWindow(TDialogHost& host, QWidget* owner = nullptr);
  TDialogHost& Host;
  QSpinBox* UpDown1 = nullptr;  // "Scale by :" 0..300 %
  QSpinBox* UpDown2 = nullptr;  // "Rotate of :" -180..180 degrees
  QLabel* Image1 = nullptr;     // the preview filling Panel1
  QPushButton* OKBtn = nullptr;
  void UpdatePreview();
  void OKBtnClick();
  // The preview picture (24-bit, the panel's size).
  const TBitmap& PreviewPicture() const { return preview_; }

 private:
  TBitmap preview_;
};
