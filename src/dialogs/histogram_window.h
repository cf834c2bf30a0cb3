#pragma once
// The Histogram window ("Histogram"): a small tool window that stays on top
// and shows the histogram of the composed picture. It holds one curves
// control used as a display only: its curves cannot be edited. The main
// window creates it on its "Histogram" command and feeds it the composite
// after every recomposition while it exists; closing it frees it.
#include <QWidget>

#include "platform/bitmap.h"

class TDialogHost;
class TRGBCurves;

class THistogram_Form : public QWidget {
  Q_OBJECT
 public:
  // The client area the window was drawn for, on a 1024 x 768 screen.
  static constexpr int kDesignClientWidth = 197;
  static constexpr int kDesignClientHeight = 184;

  THistogram_Form(TDialogHost& host, QWidget* mainForm);

  TRGBCurves* RGBCurves1 = nullptr;

  // Counts the picture into the display.
  void ShowHistogramOf(const TBitmap& composite);
  // Centres the window over the main form.
  void PlaceOverMainForm();

 private:
  TDialogHost& host_;
};
