/*
 * Holds one QPrinter and a QPainter that exists only while a document is open. BeginDoc creates
 * the painter and begins it on the printer; NewPage and StretchDraw need it to be there; EndDoc or
 * Abort end it and drop it. Whether painter_ is set is the whole printing state. The page metrics
 * are read from the QPrinter in device pixels at its resolution, and PDF output is fixed at 600
 * dpi. Printer() hands out the one process-wide instance, and the set-up dialog either calls the
 * test hook or runs QPrintDialog on that same QPrinter.
 */
#include "platform/ui/printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/bitmap.h"
#include "platform/bitmap_qimage.h"

namespace {

// A function-local static, so the hook is built on first use, whatever the order in which statics
// are initialised.
TPrinterSetupHook& SetupHook() {
  static TPrinterSetupHook hook;
  return hook;
}

// Resolution of PDF output: a common printer's, so that page bitmaps and
// layouts come out at the sizes a real printer would give.
constexpr int kFileResolution = 600;

}  // namespace

TPrinter::TPrinter() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  // Without any installed printer Qt starts in PDF mode: give it a definite
  // resolution so that metrics do not depend on the machine.
  if (printer_->outputFormat() == QPrinter::PdfFormat) printer_->setResolution(kFileResolution);
}

TPrinter::~TPrinter() {
  // A document still open when the printer is destroyed is ended here.
  if (painter_) painter_->end();
}

TPrinterOrientation TPrinter::Orientation() const {
  return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation orientation) {
  printer_->setPageOrientation(orientation == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void TPrinter::SetOutputFileName(const std::string& path) {
  printer_->setOutputFileName(QString::fromStdString(path));
  // An empty path only clears the file name; the output format is left as it is.
  if (!path.empty()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    // At 600 dpi an A4 sheet is about 4961 x 7016 device pixels.
    printer_->setResolution(kFileResolution);
  }
}

// The paper rect is the whole sheet and the page rect is the printable part inside it; both are
// rounded to whole device pixels.
int TPrinter::PhysicalWidth() const { return printer_->paperRect(QPrinter::DevicePixel).toRect().width(); }
int TPrinter::PhysicalHeight() const { return printer_->paperRect(QPrinter::DevicePixel).toRect().height(); }
int TPrinter::OffsetX() const { return printer_->pageRect(QPrinter::DevicePixel).toRect().left(); }
int TPrinter::OffsetY() const { return printer_->pageRect(QPrinter::DevicePixel).toRect().top(); }
int TPrinter::PageWidth() const { return printer_->pageRect(QPrinter::DevicePixel).toRect().width(); }
int TPrinter::PageHeight() const { return printer_->pageRect(QPrinter::DevicePixel).toRect().height(); }
// One resolution serves both axes.
int TPrinter::DpiX() const { return printer_->resolution(); }
int TPrinter::DpiY() const { return printer_->resolution(); }

bool TPrinter::BeginDoc(const std::string& title) {
  lastError_.clear();
  // A second BeginDoc while a document is open is refused and leaves the open document untouched.
  if (painter_) {
    lastError_ = "The printer is already printing";
    return false;
  }
  // PDF mode with no file name means no printer and no file have been chosen.
  if (printer_->outputFormat() == QPrinter::PdfFormat && printer_->outputFileName().isEmpty()) {
    lastError_ = "No printer is available: choose a printer or a file to print to";
    return false;
  }
  printer_->setDocName(QString::fromStdString(title));
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(printer_.get())) {
    // The painter is dropped so that Printing() stays false after a failed start.
    painter_.reset();
    lastError_ = "The printer could not start the document";
    return false;
  }
  return true;
}

bool TPrinter::NewPage() {
  if (!painter_) return false;
  if (!printer_->newPage()) {
    lastError_ = "The printer could not start a new page";
    return false;
  }
  return true;
}

bool TPrinter::EndDoc() {
  if (!painter_) return false;
  const bool ok = painter_->end();
  // The painter is dropped even when end fails, so a new document can begin.
  painter_.reset();
  if (!ok) lastError_ = "The printer could not finish the document";
  return ok;
}

void TPrinter::Abort() {
  if (!painter_) return;
  // The job is aborted before the painter ends, so the pages are thrown away rather than finished.
  printer_->abort();
  painter_->end();
  painter_.reset();
}

bool TPrinter::StretchDraw(const QRect& rect, const TBitmap& bitmap) {
  // These refusals return false without setting LastError().
  if (!painter_ || bitmap.Empty() || rect.isEmpty()) return false;
  const QImage image = BitmapToQImage(bitmap);
  if (image.isNull()) {
    lastError_ = "The picture could not be prepared for printing";
    return false;
  }
  // Pixels are repeated rather than blended: a 100-pixel-wide bitmap drawn 600 device pixels wide
  // becomes blocks 6 pixels wide.
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter_->drawImage(rect, image);
  return true;
}

TPrinter& Printer() {
  // Kept to the end of the process: the printer outlives every window.
  static TPrinter* printer = new TPrinter;
  return *printer;
}

void SetPrinterSetupHook(TPrinterSetupHook hook) { SetupHook() = std::move(hook); }

bool ExecutePrinterSetupDialog(QWidget* parent) {
  // The hook receives the shared printer and its answer replaces the dialog.
  if (SetupHook()) return SetupHook()(Printer());
  // The dialog edits the shared QPrinter directly, so the user's choices stay in effect for later
  // documents.
  QPrintDialog dialog(&Printer().Device(), parent);
  return dialog.exec() == QDialog::Accepted;
}
