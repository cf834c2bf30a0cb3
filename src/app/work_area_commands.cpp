// Whole-picture commands of the main window that run without a dialog: the
// gamma conversions for printer and screens.
#include "app/main_form.h"
#include "pixel/pixlib.h"
#include "platform/ui/message_box.h"

namespace {

constexpr const char* kMergeLayersForGamma =
    "To adjust gamma you have to merge all layers : save your project and then merge all the layers to the "
    "background";

}  // namespace

void TFormMain_Vardo::ConvertGamma(double exponent) {
  TDocumentState& s = Document.State;
  if (!s.ProjectLoaded || !s.Background) return;
  if (s.ImageLayerCount > 0 || s.TextLayerCount > 0) {
    MessageDlg(kMergeLayersForGamma, mtInformation, mbOK);
    return;
  }
  BusyCursor(true);
  struct TFinish {
    TFormMain_Vardo& f;
    ~TFinish() {
      f.Document.Compositor.RefreshPicture(true);
      f.BusyCursor(false);
    }
  } finish{*this};
  Document.PushUndo(0);
  TBitmap& b = *s.Background;
  Tmypix().GammaRGB(b, 0, 0, b.Width(), b.Height(), 1.0, exponent, exponent, exponent);
}

void TFormMain_Vardo::ConnectWorkAreaCommands() {
  TMainCommands& c = *Commands;
  c.Connect("Print1", [this] { ConvertGamma(2.2 / 1.8); });
  c.Connect("MacintoshScreen1", [this] { ConvertGamma(2.2 / 1.6); });
  c.Connect("ConverttoPCScreen1", [this] { ConvertGamma(1.6 / 2.2); });
}
