#pragma once
// The program's printer: one QPrinter for the whole session, with the page
// metrics the print windows lay their pages out by, all in the printer's
// device pixels, and a document that bitmaps are stretched onto.
//
// The set-up dialog is Qt's print dialog; tests install a hook that answers
// it (and usually sends the output to a PDF file) without a window.
#include <QRect>
#include <functional>
#include <memory>
#include <string>

class QPrinter;
class QPainter;
class QWidget;
class TBitmap;

enum TPrinterOrientation { poPortrait, poLandscape };

class TPrinter {
 public:
  TPrinter();
  ~TPrinter();
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  QPrinter& Device() { return *printer_; }

  TPrinterOrientation Orientation() const;
  void SetOrientation(TPrinterOrientation orientation);
  // Writes the next documents into a PDF file instead of a printer; an empty
  // name goes back to the printer chosen last.
  void SetOutputFileName(const std::string& path);

  // The physical page and the printable area in it (its offset from the
  // page's top left corner and its size), in device pixels at DpiX x DpiY.
  int PhysicalWidth() const;
  int PhysicalHeight() const;
  int OffsetX() const;
  int OffsetY() const;
  int PageWidth() const;
  int PageHeight() const;
  int DpiX() const;
  int DpiY() const;

  // A document: drawing coordinates start at the printable area's top left.
  // Each call returns false with LastError() set when the printer refuses.
  bool BeginDoc(const std::string& title);
  bool NewPage();
  // Ends the document; safe to call when none is open (returns false then).
  bool EndDoc();
  // Ends the document and throws its pages away where the printer allows.
  void Abort();
  bool Printing() const { return painter_ != nullptr; }
  // Copies the whole bitmap into rect, stretched without interpolation.
  bool StretchDraw(const QRect& rect, const TBitmap& bitmap);
  // The painter of the open document (nullptr when none is open).
  QPainter* Canvas() { return painter_.get(); }
  const std::string& LastError() const { return lastError_; }

 private:
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  std::string lastError_;
};

// The printer every window of the program prints on.
TPrinter& Printer();

// The printer set-up dialog: true when the user confirmed it. With a hook
// set, the hook answers instead of a window.
using TPrinterSetupHook = std::function<bool(TPrinter& printer)>;
void SetPrinterSetupHook(TPrinterSetupHook hook);
bool ExecutePrinterSetupDialog(QWidget* parent);
