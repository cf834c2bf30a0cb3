/*
 * Builds a small Histogram tool window that stays on top and frees itself when closed. It holds
 * one curves control that shows a histogram of all channels, scaled automatically and drawn
 * transparent, with no vertical captions or median line. The constructor sizes the window for a
 * 1024 x 768 design, has the host scale it, then fixes that size. ShowHistogramOf hands a bitmap
 * to the control, and PlaceOverMainForm centres the window on its parent's frame.
 */
#include "dialogs/histogram_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "dialogs/dialog_host.h"
#include "dialogs/rgb_curves.h"

THistogram_Form::THistogram_Form(TDialogHost& host, QWidget* mainForm)
    : QWidget(mainForm, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint), host_(host) {
  setObjectName("Histogram_Form");
  setWindowTitle("Histogram");
  // Closing deletes the object, so any pointer held to the window must be dropped when it closes.
  setAttribute(Qt::WA_DeleteOnClose);
  RGBCurves1 = new TRGBCurves(this);
  RGBCurves1->setObjectName("RGBCurves1");
  RGBCurves1->SetColor(clWhite);
  QFont captions("Times New Roman");
  captions.setPixelSize(11);
  RGBCurves1->SetFont(captions);
  RGBCurves1->ShowHistogram = true;
  RGBCurves1->SetHistogramDisplayMode(HDmTransparent);
  RGBCurves1->SetHistogramRGBMode(HmAll);
  RGBCurves1->SetHistogramscalemode(HSmauto);
  RGBCurves1->SetBorderFixed(50);
  RGBCurves1->SetShowVerticalCaptions(false);
  RGBCurves1->SetShowMedianLine(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(RGBCurves1);
  // Drawn for a 1024 x 768 screen: the screen's size scales it.
  resize(kDesignClientWidth, kDesignClientHeight);
  host_.ScaleFormToScreen(this, 1024, 768);
  // Fixing the size only after scaling makes the scaled size the only size the window can have.
  setFixedSize(size());
  // Drawn with the cross cursor; a display only, the curves take no point
  // editing, and the control then shows the default cursor.
  RGBCurves1->setCursor(Qt::CrossCursor);
  RGBCurves1->SetSplineMode(false);
}

void THistogram_Form::ShowHistogramOf(const TBitmap& composite) { RGBCurves1->SetHistogramFromBitmap(&composite); }

void THistogram_Form::PlaceOverMainForm() {
  const QWidget* main = parentWidget();
  // A window without a parent stays where it is.
  if (!main) return;
  const QRect frame = main->frameGeometry();
  // Example: a parent frame at left 100 with width 800 and a window 200 wide gives x = 100 + 300 =
  // 400.
  move(frame.left() + (frame.width() - width()) / 2, frame.top() + (frame.height() - height()) / 2);
}
