#pragma once
// "Print Picture": the printer's page to scale (a white page with its
// printable area framed) and the picture on it at its printed size; the
// orientation, scale, resolution, position (dragged or typed in millimetres
// from the page's edge), copies tiled over the page and a gamma correction
// are chosen here, then the picture goes to the program's printer.
//
// At most one; it switches the main windows off from its creation until it
// closes and releases itself when closed. Changing "PPI" changes the
// picture's resolution at once.
#include <QWidget>

#include "platform/bitmap.h"
#include "platform/types.h"

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class TDialogHost;
class TDocumentDialogHost;
class TRadioGroup;

// What the dialog lays its page out by, in printer pixels: the printable
// rectangle within the physical page, the resolutions, the physical page
// and the printable size.
struct TPrintMetrics {
  double Left = 0, Top = 0, Right = 1000, Bottom = 1000;
  int DpiX = 100, DpiY = 100;
  int PhysicalWidth = 1000, PhysicalHeight = 1000;
  int PageWidth = 1000, PageHeight = 1000;
};

// How many copies of a w x h picture go across and down ("Multiple
// Copies"): at least one each way, and never so many that the tiled picture
// passes the shared pixel limit.
void PrintCopies(int w, int h, double copyWidth, double copyHeight, int panelWidth, int panelHeight, int& across,
                 int& down);

// The status bar's printed size of a print rectangle of width x height
// printer pixels: "Width: " and "   Height: " in millimetres, one decimal.
QString PrintedSizeText(int width, int height, int dpiX, int dpiY);

class TPrintPictureDialog : public QWidget {
  Q_OBJECT
 public:
  TPrintPictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent = nullptr);
  ~TPrintPictureDialog() override;

  // The entry point: the picture (kept as a copy) shown on the page.
  void ShowPrintPreview(const TBitmap& bitmap);

  // --- Operations
  // Sets the printer's orientation from the radio group, then reads the metrics.
  TPrintMetrics GetPrinterMetrics();
  void BuildPrintBitmap(TBitmap& target);
  void UpdatePreview();
  void UpdatePrintRect();
  void FitToPage();
  // True when the document was printed; a failure is said in a message.
  bool PrintPicture();
  void SetXPosition(double millimetres);
  void SetYPosition(double millimetres);
  // The print rectangle in printer pixels, from the printable area's origin.
  TRect PrintRect() const { return printRect_; }
  const TBitmap& PrintBitmap() const { return printBitmap_; }

  // --- Handlers
  void RadioGroup1Click();
  void SpinEdit_ScaleChange();
  void SpinEdit_DPIChange();
  void CheckBox_CorrectGammaClick();
  void CheckBox_MultiplePicturesClick();
  void BitBtn3Click();  // "Center"
  void BitBtn5Click();  // "Settings.."
  void SpinXPosChange();
  void SpinYPosChange();

  // --- Controls
  TRadioGroup* RadioGroup1 = nullptr;
  QDoubleSpinBox* SpinEdit_Scale = nullptr;
  QDoubleSpinBox* SpinEdit_DPI = nullptr;
  QSpinBox* SpinXPos = nullptr;  // "Left (mm)"
  QSpinBox* spinYPos = nullptr;  // "Top (mm)"
  QCheckBox* CheckBox_CorrectGamma = nullptr;
  QCheckBox* CheckBox_MultiplePictures = nullptr;
  QWidget* Panel1 = nullptr;
  QWidget* PrintPanel = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* PaperLabel = nullptr;
  QPushButton* BitBtn2 = nullptr;  // "Print"
  QPushButton* BitBtn1 = nullptr;  // "Exit"
  QPushButton* BitBtn4 = nullptr;  // "Fit"
  QPushButton* BitBtn3 = nullptr;  // "Center"
  QPushButton* BitBtn5 = nullptr;  // "Settings.."
  QLabel* StatusBar1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  double Kx() const;
  double Ky() const;
  TDialogHost& host_;
  TDocumentDialogHost& doc_;
  TBitmap stored_;
  TBitmap printBitmap_;
  TPrintMetrics m_;
  TRect printRect_;
  bool busy_ = false;
  bool closed_ = false;
  bool dragging_ = false;
  QPoint dragStart_, imageStart_;
  QString typedDpi_;
};
