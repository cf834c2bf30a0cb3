#pragma once
// "Resize..": rescales the picture (page "Rescale Project": the background,
// and on request every image layer, resampled to a new size by a chosen
// method) or changes its canvas (page "Change Canvas size": the canvas grows
// or is cropped in the direction of the anchor buttons, the picture and its
// layers keep their place). The lower pages give the size in pixels and
// percent, or the printed size at the picture's resolution, which the
// dialog changes at once ("Cancel" restores it).
//
// Not modal, at most one, stays on top; it switches the main windows off
// from its creation until it closes, and releases itself when closed.
#include <QWidget>
#include <functional>

#include "dialogs/dialog_host.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TDocumentDialogHost;
class TFrameButtons;
class TUpDown;

// The question of "Apply" on the rescale page when layers exist.
inline constexpr const char* kResizeLayersQuestion =
    "This Project contains Layers, do you want to resize all layers accordingly too?";

// Rows of the resampling method list.
enum TResizeMethod {
  rmNone = 0,
  rmLinear = 1,
  rmBilinear = 2,
  rmBicubic = 3,
  rmLanczos = 4,
  rmQualityEnlargement = 5,
  rmMitchell = 6,
  rmBell = 7,
  rmBSpline = 8,
};

// The method the dialog proposes for a change from w x h to W x H, or
// `current` when one side stays (or one grows while the other shrinks not
// at all).
int SuggestResizeMethod(int w, int h, int W, int H, int current);

// Where the old picture lands on a canvas of newWidth x newHeight for an
// anchor code (0..8) and how large the canvas really gets (the side and
// middle anchors keep one side). The offset is negative where the canvas
// crops.
struct TCanvasPlacement {
  int X = 0, Y = 0;
  int Width = 0, Height = 0;
};
TCanvasPlacement CanvasPlacement(int oldWidth, int oldHeight, int newWidth, int newHeight, int anchor);

// Resamples a 24-bit picture to W x H by a method row (-1, a typed text,
// works as "Linear").
void ResizeByMethod(TBitmap& picture, int newWidth, int newHeight, int method, Tmypix& pix);

class TResizeDialog : public QWidget {
  Q_OBJECT
 public:
  TResizeDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent = nullptr);
  ~TResizeDialog() override;

  static constexpr const char* kSection = "TForm28";

  // Selects the upper page: 0 "Rescale Project", 1 "Change Canvas size".
  void ShowPage(int page);

  // --- Operations
  void SetUpDownQuietly(QSpinBox* edit, int value);
  void UpdatePrintedSize();
  void ApplyResolution();
  void SuggestFilter();
  void LoadSettings();
  void SaveSettings();
  // The method row the dialog resamples with (-1 for a typed text).
  int MethodIndex() const;

  // --- Handlers
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void CheckBox1Click();
  void button_editPrintsizeClick();
  void BitBtn1Click();  // "Apply"
  void BitBtn2Click();  // "Cancel"

  // --- Controls
  QTabWidget* PageControl1 = nullptr;
  QComboBox* Combo_Resample = nullptr;
  QCheckBox* CheckBox_SuggestResample = nullptr;
  TFrameButtons* Framebuttons1 = nullptr;
  QTabWidget* PageControl2 = nullptr;
  QSpinBox* Edit1 = nullptr;  // width in pixels
  QSpinBox* Edit2 = nullptr;  // height in pixels
  TUpDown* Edit3 = nullptr;   // percent
  QLabel* Label1 = nullptr;   // "%"
  QCheckBox* CheckBox1 = nullptr;  // "Keep aspect ratio"
  QPushButton* button_editPrintsize = nullptr;
  QLabel* Lab_RealSizemm = nullptr;
  QComboBox* CB_Unit = nullptr;
  QSpinBox* Edit4 = nullptr;  // resolution
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDialogHost& host_;
  TDocumentDialogHost& doc_;
  int openingDpiX_ = 0, openingDpiY_ = 0;
  bool closed_ = false;
};
