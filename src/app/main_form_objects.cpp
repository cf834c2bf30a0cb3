// The main window's object commands: Copy and Cut into the object clipboard
// and the system clipboard, the Object menu's imports and exports, the
// current layer as an object, picture-frame layers and the "Current Object"
// preview of the side panel.
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/dialog_support.h"
#include "app/form_scaling.h"
#include "app/layer_commands.h"
#include "app/layers_window.h"
#include "app/main_form.h"
#include "app/main_services.h"
#include "app/object_commands.h"
#include "app/open_picture_dialog.h"
#include "app/paint_panel.h"
#include "app/picture_open_save.h"
#include "pixel/pixlib.h"
#include "platform/bitmap_qimage.h"
#include "platform/exceptions.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"

namespace fs = std::filesystem;

namespace {

// The hourglass while a command works.
struct TBusyCursor {
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The save dialogs of the object exports: their filters, the entry shown and
// the extension a name without one gets.
std::string ChooseSaveFile(QWidget* parent, std::vector<std::string> filters, int entry, const char* extension) {
  TFileDialogRequest request;
  request.Save = true;
  request.Filters = std::move(filters);
  request.FilterIndex = entry;
  request.DefaultExtension = extension;
  return ChooseFileDialog(request, parent);
}

// The system clipboard's picture: 32-bit with its alpha in the 4th bytes
// when it has an alpha channel, else 24-bit. Empty when it holds none.
void ClipboardPicture(TBitmap& bitmap, bool& hasAlpha) {
  bitmap.SetSize(0, 0);
  hasAlpha = false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasImage()) return;
  const QImage source = qvariant_cast<QImage>(data->imageData());
  if (source.isNull()) return;
  hasAlpha = source.hasAlphaChannel();
  const QImage image = source.convertToFormat(hasAlpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
  const int bytes = hasAlpha ? 4 : 3;
  bitmap.SetPixelFormat(hasAlpha ? pf32bit : pf24bit);
  bitmap.SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap.ScanLine(y), image.constScanLine(y), size_t(image.width()) * size_t(bytes));
  bitmap.Changed();
}

// A click on the preview pops up the object menu.
class TPreviewClick : public QObject {
 public:
  TPreviewClick(QObject* owner, std::function<void()> click) : QObject(owner), click_(std::move(click)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      click_();
    return false;
  }

 private:
  std::function<void()> click_;
};

}  // namespace

std::vector<std::string> ChooseObjectPictureFiles(QWidget* parent, const std::string& folder, int entry) {
  std::string patterns = OpenPictureMask();
  std::replace(patterns.begin(), patterns.end(), ';', ' ');
  TFileDialogRequest request;
  request.Filters = {"Images/clipart (" + patterns + ")", "Selections (" + patterns + ")", "Vardo Objects (*.obv)",
                     "PNG 32 bit with Alpha Channel (*.png)", "BMP 32 bit with Alpha Channel (*.bmp)"};
  request.FilterIndex = entry;
  request.Folder = folder;
  request.Prepare = [](QFileDialog& dialog) {
    TPicturePreviewPane::Attach(dialog);
    dialog.resize(900, 540);
  };
  return ChooseFilesDialog(request, parent);
}

void TFormMain_Vardo::ShowCurrentObject(TBitmap& object) {
  if (!PaintPanel || !PaintPanel->Image_Object || object.Width() < 2 || object.Height() < 1) return;
  QLabel* preview = PaintPanel->Image_Object;
  PaintPanel->PageControl_EditMode->setCurrentIndex(kPageObject);
  const int half = object.Width() / 2, h = object.Height();
  TBitmap colour, mask, shown;
  colour.Assign(object);
  Pix().CropToRect(colour, 0, 0, half, h);
  TBitmap colourHalf;
  colourHalf.Assign(colour);
  mask.Assign(object);
  Pix().CropToRect(mask, half, 0, 2 * half, h);
  // The colour picture shrunk, when it must, into the preview with a margin
  // of 2 pixels; the transparency scaled to its size and drawn 4 pixels
  // below it, on the panel colour.
  const int box = std::max(1, preview->width());
  Pix().FitToImage(box, box, colour, shown, 2);
  Pix().ResizeBilinear(mask, colour.Width(), colour.Height());
  const int w = colour.Width(), fh = colour.Height();
  QPixmap pixmap(w, 2 * fh + 4);
  pixmap.fill(ToQColor(::InterfaceColor));
  QPainter painter(&pixmap);
  painter.drawImage(QPoint(0, 0), BitmapToQImage(colour));
  painter.drawImage(QPoint(0, fh + 4), BitmapToQImage(mask));
  painter.end();
  preview->setPixmap(pixmap);
  preview->setMinimumHeight(pixmap.height());
  preview->setToolTip("Current Object");
  // The caller is left with the colour half.
  object.Assign(colourHalf);
}

void TFormMain_Vardo::ConnectObjectCommands() {
  TMainCommands& c = *Commands;
  // A click on the preview pops up the object pop-up (the copy of the Object
  // menu) at its top-left corner whenever there is an object, also one that
  // was never shown there (a stamp or a text layer's object).
  if (PaintPanel && PaintPanel->Image_Object) {
    QLabel* preview = PaintPanel->Image_Object;
    preview->installEventFilter(new TPreviewClick(preview, [this, preview] {
      if (!ObjectClipboardExists() || !PopupMenu_Object) return;
      PopupMenu_Object->popup(preview->mapToGlobal(QPoint(0, 0)));
    }));
  }
  auto show = [this](TBitmap& object) {
    ShowCurrentObject(object);
    UpdateCommands();
  };
  auto copy = [this, show] {
    if (!Document.State.ProjectLoaded) return false;
    TBusyCursor busy;
    // Pasting is enabled first, whether or not there is anything to copy.
    pasteObjectEnabled_ = true;
    TBitmap colour;
    if (!CopySelectionToObject(Document, colour)) {
      UpdateCommands();
      return false;
    }
    TBitmap object;
    LoadObjectClipboard(object);
    show(object);
    QGuiApplication::clipboard()->setImage(BitmapToQImage(colour));
    return true;
  };
  c.Connect("Copia1", [copy] { copy(); });
  c.Connect("Taglia1", [this, copy] {
    TBusyCursor busy;  // over the cut too, not only the copy
    copy();
    CutSelection(Document);
  });
  c.Connect("CopytoObject1", [this, show] {
    if (!CopyLayerToObject(Document)) return;
    TBitmap object;
    LoadObjectClipboard(object);
    show(object);
  });
  // Imports into the repository: the first file becomes the current object.
  // Only the object-file import shows the hourglass while it reads.
  auto import = [this, show](int kind, int entry, std::string* lastFolder) {
    if (!Document.State.ProjectLoaded) return;
    const std::vector<std::string> files =
        ChooseObjectPictureFiles(this, lastFolder ? *lastFolder : std::string(), entry);
    if (files.empty()) return;
    if (lastFolder) *lastFolder = fs::path(files.front()).parent_path().string();
    if (!DialogHost) DialogHost = new TMainDialogHost(*this);
    std::optional<TBusyCursor> busy;
    if (kind == oikObjectFile) busy.emplace();
    TBitmap object;
    if (ImportObjectFiles(DialogHost->ObjectsRepository(), files, kind, object)) show(object);
    Commands->Run("ObjectsWindow1");
  };
  c.Connect("importaoggetto3", [import] { import(oikObjectFile, 3, nullptr); });
  c.Connect("importaimmagine1", [this, import] { import(oikPicture, 1, &Settings.LastFolder_Objects); });
  c.Connect("importaclipart1", [this, import] { import(oikClipart, 1, &Settings.LastFolder_Objects); });
  c.Connect("N32bitPNGwithAlphaChannel1", [import] { import(oikPng32, 4, nullptr); });
  c.Connect("N32bitBMPfileswithAlphaChannel", [import] { import(oikBmp32, 5, nullptr); });
  c.Connect("Importimagefromclipboardasobject1", [this, show] {
    if (!Document.State.ProjectLoaded) return;
    TBitmap picture;
    bool alpha = false;
    ClipboardPicture(picture, alpha);
    if (picture.Empty()) return;
    const bool useAlpha = alpha && MessageDlg(kClipboard32BitQuestion, mtConfirmation, mbYes | mbNo) == mrYes;
    ObjectFromClipboardPicture(picture, useAlpha);
    SaveObjectClipboard(picture);
    show(picture);
    // Like the file imports it ends on the Objects Repository window, though
    // the object goes into the object clipboard only.
    Commands->Run("ObjectsWindow1");
  });
  c.Connect("Salvaoggetto2", [this] {
    if (!ObjectClipboardExists()) return;
    const std::string file = ChooseSaveFile(this, {"Vardo objects (*.obv)", "Selections (*.bmp)"}, 1, "obv");
    if (file.empty()) return;
    std::error_code ec;
    fs::copy_file(ObjectClipboardFile(), file, fs::copy_options::overwrite_existing, ec);
    // A copy that fails raises its file error; the application's error report shows it.
    if (ec) throw EFCreateError("Cannot create file \"" + file + "\". " + ec.message());
  });
  auto export32 = [this](int entry) {
    if (!ObjectClipboardExists()) return;
    // A name typed without an extension becomes a PNG, whichever entry shows.
    const std::string file =
        ChooseSaveFile(this, {"32bitPNG-Objects (*.png)", "32bitBMP-Objects (*.bmp)"}, entry, "png");
    if (file.empty()) return;
    ExportObject32(file);  // a failed write reaches the application's error report
  };
  c.Connect("N32BitPNGfile1", [export32] { export32(1); });
  c.Connect("N32BitBMPfile", [export32] { export32(2); });
  c.Connect("AddCurrentObjecttoObjectsRepository1", [this] {
    if (!ObjectClipboardExists()) return;
    if (!DialogHost) DialogHost = new TMainDialogHost(*this);
    AddObjectsToRepository(DialogHost->ObjectsRepository(), {ObjectClipboardFile()}, false, oikObjectFile);
    Commands->Run("ObjectsWindow1");
  });
  c.Connect("FromVardoFramefile1", [this] {
    if (!Document.State.ProjectLoaded) return;
    const std::vector<std::string> files = ChooseObjectPictureFiles(this, Settings.LastFolder_Frames, 4);
    if (files.empty()) return;
    Settings.LastFolder_Frames = fs::path(files.front()).parent_path().string();
    NewLayersFromFramePngs(Document, files, [this] { ShowToolWindow(Form22, true); });
  });
}
