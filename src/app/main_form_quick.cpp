// The one-click commands of the main window: every menu item of the quick
// command family runs through the engine of dialogs/quick_commands.h.
#include <QPointer>

#include "app/dialog_support.h"
#include "app/main_form.h"
#include "app/paint_panel.h"
#include "app/program_folders.h"
#include "batch/batch_watermark_dialog.h"
#include "dialogs/color_swatch.h"
#include "dialogs/quick_commands.h"

namespace {

// The watermark options window of "Add Watermark" while it is open: its OK
// draws with the component it holds. It is made for each use and released
// when it closes, so it always starts from the stored options.
QPointer<TBatchWatermarkDLG> BatchWatermarkDLG;

}  // namespace

void TFormMain_Vardo::RunQuickCommand(int code) {
  if (!Document.State.ProjectLoaded) return;
  if (!DialogHost) DialogHost = new TMainDialogHost(*this);
  // The side panel's readout swatch: the view's pixel under the mouse.
  if (code == qcSetAsWhitePoint && PaintPanel) DialogHost->SetCurrentColor(PaintPanel->Shape3->Color());
  TQuickCommands engine(*DialogHost);
  engine.PictureFile = [] { return PictureFileName; };
  engine.BackgroundSizeChanged = [this] { Document.PictureSizeChanged(); };
  engine.BusyCursor = [this](bool busy) { BusyCursor(busy); };
  engine.Watermark = BatchWatermarkDLG ? &BatchWatermarkDLG->Watermark1 : nullptr;
  engine.RunQuickCommand(code);
}

void TFormMain_Vardo::ApplyQuickWatermark() {
  if (BatchWatermarkDLG) RunQuickCommand(qcAddWatermark);
}

void TFormMain_Vardo::ConnectQuickCommands() {
  Commands->ConnectFamily(TCommandFamily::QuickCommand, [this](int code) { RunQuickCommand(code); });
  // "Add Watermark": the options window, modal; its OK draws the watermark.
  Commands->Connect("AddWatermark1", [this] {
    if (BatchWatermarkDLG) return;
    BatchWatermarkDLG = new TBatchWatermarkDLG(this);
    BatchWatermarkDLG->setAttribute(Qt::WA_DeleteOnClose);
    BatchWatermarkDLG->OnAccept = [this](TBatchWatermarkDLG&) { ApplyQuickWatermark(); };
    BatchWatermarkDLG->setWindowTitle("Watermark Options");
    BatchWatermarkDLG->setWindowModality(Qt::ApplicationModal);
    BatchWatermarkDLG->open();
  });
}
