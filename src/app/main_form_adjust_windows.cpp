// The main window's Histogram window, Transform Selection dialog and colour
// pick from the desktop: the commands that open them and what the main
// window does for them (feeding the histogram after every recomposition,
// hiding itself while the screen is captured).
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/dialog_support.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/picture_load_save.h"
#include "app/screen_color_pick.h"
#include "app/tool_windows.h"
#include "dialogs/color_swatch.h"
#include "dialogs/histogram_window.h"
#include "dialogs/hsv_box.h"
#include "dialogs/transform_selection_dialog.h"
#include "platform/ui/message_box.h"

namespace {

// The pause that lets the hidden windows leave the screen before it is read.
constexpr int kScreenPickDelayMs = 500;

}  // namespace

// --- Histogram ---------------------------------------------------------------------------------

void TFormMain_Vardo::Histogram1Click() {
  if (!Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  if (!Histogram_Form) {
    Histogram_Form = new THistogram_Form(*DialogHost, this);
    Histogram_Form->PlaceOverMainForm();
  }
  Histogram_Form->show();
  Histogram_Form->raise();
  Histogram_Form->ShowHistogramOf(DialogHost->Composite());
}

void TFormMain_Vardo::HistogramChanged(const TBitmap& composite) {
  if (Histogram_Form) Histogram_Form->ShowHistogramOf(composite);
}

// --- Transform Selection -----------------------------------------------------------------------

void TFormMain_Vardo::OpenTransformSelectionDialog() {
  if (Form9 || !Document.State.ProjectLoaded || !Document.State.SelectionActive) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  Form9 = new TTransformSelectionDialog(*DialogHost, this);
  Form9->show();
}

// --- Colour from the desktop -------------------------------------------------------------------

void TFormMain_Vardo::SpeedButton17Click() {
  if (ScreenPickWaiting || Form6) return;
  ScreenPickWaiting = true;
  const bool toolsShown = RollUp && RollUp->isVisible();
  hide();
  if (RollUp) RollUp->hide();
  QCoreApplication::processEvents();
  QTimer::singleShot(kScreenPickDelayMs, this, [this, toolsShown] { PickColorFromScreen(toolsShown); });
}

void TFormMain_Vardo::PickColorFromScreen(bool toolsWindowShown) {
  ScreenPickWaiting = false;
  const auto comeBack = [this, toolsWindowShown] {
    show();
    if (RollUp && toolsWindowShown) RollUp->show();
    ActivateMainForm();
  };
  TScreenCapture capture;
  // The desktop from its origin: the primary screen, wherever the main window stands.
  QScreen* where = QGuiApplication::primaryScreen();
  const bool read = ScreenGrabber ? ScreenGrabber(where, capture)
                                  : GrabScreenPixels(where, capture.Picture, capture.Ratio);
  // A refused or empty grab picks nothing: no black picture, no colour.
  if (!read || capture.Picture.Empty()) {
    comeBack();
    MessageDlg(kScreenNotReadMessage, mtError, mbOK);
    return;
  }
  auto* window = new TScreenColorPickWindow(capture, where);
  window->PickMode = kPickColorMode;
  window->OnPick = [this](TColor color) {
    // The swatch takes the colour and the main window comes back at once,
    // then the current colour and the HSV box; the paint source and the
    // palettes' choices stay as they are.
    if (PaintPanel) {
      Settings.WorkColor = color;
      PaintPanel->Shape1->SetColor(color);
      PaintPanel->ShowSwatchHint(PaintPanel->Shape1);
    }
    show();
    Document.State.CurrentColor = color;
    if (PaintPanel) PaintPanel->HSVBox1->SetColor(color);
    // A picked colour brings the Tools window back, leads the recent colours
    // (also before any dialog has made the dialog host) and shows them.
    if (RollUp) RollUp->show();
    if (PaintPanel) PaintPanel->AddRecentColor(color);
    if (PaintPanel && PaintPanel->PageControl2) PaintPanel->PageControl2->setCurrentIndex(1);
  };
  // However the window ends, the main and Tools windows come back.
  connect(window, &QObject::destroyed, this, comeBack);
  Form6 = window;
  window->show();
  window->raise();
  window->activateWindow();
}

// --- Wiring ------------------------------------------------------------------------------------

void TFormMain_Vardo::ConnectAdjustmentWindowCommands() {
  TMainCommands& c = *Commands;
  c.Connect("Histogram1", [this] { Histogram1Click(); });
  c.Connect("Ridefinisci1", [this] { OpenTransformSelectionDialog(); });
  c.Connect("SpeedButton17", [this] { SpeedButton17Click(); });
  // The button itself stands on the colour page of the side panel (paint_panel.cpp).
}
