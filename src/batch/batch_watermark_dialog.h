#pragma once
// "Batch Watermark Options": the two text lines, colour, font, transparence,
// scaling and shadow of the "Add Watermark" step. Its TWatermark holds the
// settings; they come from the settings section "Batch\TBatchWatermarkDLG"
// when the window is made and go back there on OK. The one-click
// "Add Watermark" command shows the same window (captioned
// "Watermark Options") and draws Watermark1 from OnAccept.
#include <QDialog>
#include <functional>

#include "batch/watermark.h"

class QAction;
class QCheckBox;
class QFontComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;
class TBatchColorButton;

// The font dialog of the window: it holds the font (name, size, style and
// colour) between uses. Execute asks the user, starting at Font, and stores
// the choice in Font when accepted; by default it runs Qt's font dialog,
// tests replace it.
struct TBatchFontDialog {
  TFont Font;
  std::function<bool(TFont& font)> Execute;
};

class TBatchWatermarkDLG : public QDialog {
 public:
  explicit TBatchWatermarkDLG(QWidget* owner = nullptr);

  QLineEdit* Line1 = nullptr;
  QLineEdit* Line2 = nullptr;
  TBatchColorButton* ColorButton1 = nullptr;
  QFontComboBox* sFontComboBox1 = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // ".."
  QSpinBox* SpinEdit_Transp = nullptr;
  QCheckBox* CheckBox_Autosize = nullptr;
  QCheckBox* CheckBox_Shadow = nullptr;
  QToolButton* Image1 = nullptr;  // field codes for line 1
  QToolButton* Image2 = nullptr;  // field codes for line 2
  QMenu* PopupMenu_AutoCaptions = nullptr;
  QAction* FileName1 = nullptr;     // "<<FileName>>", tag 0
  QAction* FileDate1 = nullptr;     // "<<FileDate>>", tag 1
  QAction* ExifSummary1 = nullptr;  // "<<ExifSummary>>", tag 2
  QPushButton* BitBtn1 = nullptr;   // "OK"

  TWatermark Watermark1;
  TBatchFontDialog FontDialog1;
  // Called on OK after Watermark1 took the window's values.
  std::function<void(TBatchWatermarkDLG& sender)> OnAccept;

  // The edit a chosen field code goes into.
  QLineEdit* FieldCodeTarget() const { return target_; }

  void SpeedButton1Click();
  void sFontComboBox1Change();
  void ColorButton1ColorChange();
  void Image1Click();
  void Image2Click();
  void FileName1Click(QAction* item);  // all three menu items
  void BitBtn1Click();

 private:
  void FormCreate();
  void ShowFieldCodes(QToolButton* image, QLineEdit* target);
  QLineEdit* target_ = nullptr;
  bool updating_ = false;
};
