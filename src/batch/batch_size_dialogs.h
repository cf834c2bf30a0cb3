#pragma once
// "Batch Resize Options" and "Batch Crop Options": the modal windows in which
// the user sets the options of the "Resize" and "Crop" steps before a run.
// Each keeps its values in the settings section "Batch\" + its class name,
// reads them when created and writes them only when OK is pressed; the main
// window reads them back from there. Sizes are entered in pixels,
// centimetres, millimetres or inches at a chosen resolution; the pixel
// equivalents are stored as well.
#include <QDialog>

#include "batch/batch_size_options.h"

class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

// What the two windows share: the format list, width and height with the
// swap button, the unit and the resolution.
class TBatchSizeDialogBase : public QDialog {
 public:
  QComboBox* CB_Format = nullptr;
  QDoubleSpinBox* FSpinEdit1 = nullptr;  // width
  QDoubleSpinBox* FSpinEdit2 = nullptr;  // height
  QDoubleSpinBox* FSpinEdit3 = nullptr;  // percent
  QPushButton* SpeedButton1 = nullptr;   // "<>"
  QComboBox* CB_UnitLength = nullptr;
  QLabel* LabelDPI = nullptr;
  QSpinBox* SpinEdit_DPI = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "OK"

  const TBatchSizeModel& Model() const { return model_; }

  void CB_FormatClick();
  void FSpinEdit1Change();
  void FSpinEdit2Change();
  void CB_UnitLengthChange();
  void SpinEdit_DPIChange();
  void SpeedButton1Click();
  void BitBtn1Click();

 protected:
  TBatchSizeDialogBase(QWidget* owner, const char* section, bool crop);
  // Builds the shared controls; subclasses place them.
  void CreateSharedControls(double percentMax);
  // The format list and the width, swap and height row.
  void AddFormatAndSizeRows(QFormLayout* form);
  // The model into the controls, under the updating flag.
  void ModelToControls();
  // The controls into the model (no pixel values).
  void ControlsToModel();
  virtual void ModelToModeControls() = 0;
  virtual uint8_t ModeFromControls() const = 0;
  // The length edits that follow the unit (width, height and the margins).
  virtual std::vector<QDoubleSpinBox*> LengthEdits() const;
  void SetIncrements();
  void FormCreate();

  TBatchSizeModel model_;
  bool updating_ = false;
  const char* section_;
  bool crop_;
};

class TBatchResizeDLG : public TBatchSizeDialogBase {
 public:
  explicit TBatchResizeDLG(QWidget* owner = nullptr);
  QButtonGroup* RadioGroup_Mode = nullptr;  // "Percentage", "Fixed Size", "Fit", "Fit and Fill"
  QWidget* PnFixedSize = nullptr;
  QWidget* PnPercent = nullptr;
  void RadioGroup_ModeClick();

 protected:
  void ModelToModeControls() override;
  uint8_t ModeFromControls() const override;
};

class TBatchCropDLG : public TBatchSizeDialogBase {
 public:
  explicit TBatchCropDLG(QWidget* owner = nullptr);
  QTabWidget* PageControl1 = nullptr;  // "Percent", "Fixed Size", "Fixed Margins"
  QWidget* PnUnitLength = nullptr;
  QDoubleSpinBox* FSpinEdit4 = nullptr;  // left margin
  QDoubleSpinBox* FSpinEdit5 = nullptr;  // top
  QDoubleSpinBox* FSpinEdit6 = nullptr;  // right
  QDoubleSpinBox* FSpinEdit7 = nullptr;  // bottom
  void PageControl1Change();

 protected:
  void ModelToModeControls() override;
  uint8_t ModeFromControls() const override;
  std::vector<QDoubleSpinBox*> LengthEdits() const override;
};
