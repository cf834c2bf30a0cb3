#pragma once
// "New Picture": a new project whose background is a white 24-bit picture,
// either of a custom size (pixels, cm, inches or mm at a resolution) or of
// one of 22 predefined formats (paper and card sizes at a resolution, screen
// and banner sizes in pixels). Card formats get light grey guides.
//
// At most one; it switches the main windows off from its creation until it
// closes and releases itself when closed. The main window shows it without
// waiting; the task wizard runs it modally.
#include <QWidget>
#include <functional>

#include "platform/bitmap.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TDialogHost;
class TDocumentDialogHost;
class TRadioGroup;

// A predefined format: its text, width and height (centimetres for rows 0
// to 10, pixels from 11 on).
struct TNewPictureFormat {
  const char* Text;
  double Width;
  double Height;
};
inline constexpr int kNewPictureFormatCount = 22;
extern const TNewPictureFormat kNewPictureFormats[kNewPictureFormatCount];
// Shown when a custom size in cm, inches or mm at its resolution gives more
// pixels than the program holds in one picture.
inline constexpr const char* kNewPictureTooLarge =
    "The picture would have more than 178956970 pixels: choose a smaller size or resolution";

// Pixels per unit (0 pixels, 1 cm, 2 inch, 3 mm) at `dpi`.
double NewPictureUnitFactor(int unit, int dpi);

class TNewPictureDialog : public QWidget {
  Q_OBJECT
 public:
  TNewPictureDialog(TDialogHost& host, TDocumentDialogHost& document, QWidget* parent = nullptr);

  static constexpr const char* kSection = "NewPicture_form";

  // The settings and the first state (the form's show).
  void FormShow();
  // Runs the dialog modally (the task wizard's way); returns when it closed.
  void ShowModal();
  // Tests answer the modal run: called instead of waiting, with the shown dialog.
  static std::function<void(TNewPictureDialog&)> ModalRunner;

  // --- Operations
  float UnitFactor() const;
  void UpdateDPIVisibility();
  // Sizes the bitmap and draws the guides; false (bitmap untouched) when a
  // custom size is above the picture limit (kMaxPicturePixels).
  bool BuildPicture(TBitmap& bitmap);
  // The dialog resolution (pixels per inch).
  int Resolution() const { return resolution_; }

  // --- Handlers
  void Preference_RadioGroupClick();
  void Units_ComboBoxClick();
  void BitBtn1Click();  // "OK"
  void BitBtn2Click();  // "Cancel"

  // --- Controls
  TRadioGroup* Preference_RadioGroup = nullptr;
  QDoubleSpinBox* Width_SpinEdit = nullptr;
  QDoubleSpinBox* Height_Spinedit = nullptr;
  QLabel* Label1 = nullptr;  // width unit
  QLabel* Label2 = nullptr;  // height unit
  QLabel* Label3 = nullptr;  // "Width"
  QLabel* Label4 = nullptr;  // "Height"
  QComboBox* Units_ComboBox = nullptr;
  QComboBox* Formats_ComboBox = nullptr;
  QSpinBox* DPISpinEdit = nullptr;
  QLabel* DPILabel = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 signals:
  void Closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ApplyUnitLabelsAndRanges(int unit);
  TDialogHost& host_;
  TDocumentDialogHost& doc_;
  int resolution_ = 150;
  float unitFactor_ = 1;
  int unit_ = 0;  // the unit the size fields hold
  bool closed_ = false;
};
