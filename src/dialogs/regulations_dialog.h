#pragma once
// The Regulations dialog ("Regulations"): the tone and colour adjustments.
// The user picks an adjustment in a list, sets up to three sliders and its
// options, watches the preview, applies it to the working copy one or more
// times (each Apply returns the controls to neutral, so adjustments stack)
// and writes the result back with "Ok". The adjustments themselves are in
// adjustment_table.h; the preview, apply and write-back come from the image
// dialog base.
#include <QWidget>
#include <array>
#include <vector>

#include "dialogs/adjustment_table.h"
#include "dialogs/image_dialog_base.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class TColorSwatch;
class TLSlider;
class TPictureComboBox;
class TRadioGroup;
class TRGBCurves;

// A histogram display that keeps its own copy of the counts it was given.
class THistogramBox : public QWidget {
  Q_OBJECT
 public:
  explicit THistogramBox(QWidget* parent = nullptr);
  // Channel 0 grey ((R x 21 + G x 71 + B x 8) div 100), 1 red, 2 green,
  // 3 blue; counts within the rectangle of the picture.
  void SetFromBitmap(const TBitmap& picture, const TRect& rect, int channel);
  const std::array<uint32_t, 256>& Counts() const { return counts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<uint32_t, 256> counts_{};
};

class TRegulationsDialog : public TImageDialogBase {
  Q_OBJECT
 public:
  explicit TRegulationsDialog(TDialogHost& host, QWidget* parent = nullptr);
  ~TRegulationsDialog() override;

  static constexpr const char* kSection = "TForm20";

  // --- Operations of the main window
  void LoadSettings();
  void SaveSettings();
  void ShowAdjustment(int code);
  void SelectRow(int code);
  void UpdateControls();
  void ResetSliders();
  void ShowSliderValues();
  void PlaceSliderLabels();
  // The control values as adjustment inputs (stores the levels and balance
  // of the channel and range shown).
  TAdjustmentInputs Inputs();

  int AdjustmentCode = 3;
  bool PickingColor = false;
  std::array<std::array<int, 2>, 4> LevelsValues{};
  std::array<std::array<int, 3>, 4> ColorBalanceValues{};
  void ResetLevels();
  void ResetColorBalance();

  // --- Handlers
  void ComboBox1Change();
  void rxSlider1Changing(TLSlider* slider, bool released);
  void BitBtn6Click();  // "Reset"
  void RadioGroup1Click();
  void ComboBox5Change();
  void ComboBox4Change();
  void sCheckBox1Click();
  void ComboBox2Change();
  void BitBtn7Click();  // "Copy >"
  void BitBtn3Click();  // "Copy to Gray >"
  void PickerClick(bool source);
  // Picks the shown preview's pixel at the point (Image1 coordinates).
  void PickAt(QPoint at);
  void Shape2MouseUp();
  void Shape3MouseUp();

  // --- Controls
  TPictureComboBox* ComboBox1 = nullptr;
  QLabel* Panel1 = nullptr;
  QGroupBox* GroupBox8 = nullptr;
  std::array<TLSlider*, 3> Sliders{};       // rxSlider1..rxSlider3
  std::array<QLabel*, 3> CaptionLabels{};   // Label1..Label3
  std::array<QLabel*, 3> ValueLabels{};     // Label16..Label18
  QPushButton* BitBtn6 = nullptr;           // "Reset"
  QCheckBox* CheckBox1 = nullptr;           // "Linked"
  QCheckBox* CheckBox_PreserveLum = nullptr;
  QGroupBox* GroupBox10 = nullptr;
  QCheckBox* sCheckBox1 = nullptr;          // "Auto Stretch"
  TRadioGroup* RadioGroup7 = nullptr;       // "Stretch Lum." / "Stretch Colors"
  QGroupBox* GroupBox7 = nullptr;           // "Histogram"
  THistogramBox* HistogramBox1 = nullptr;
  QLabel* Label_Min = nullptr;
  QLabel* Label_Max = nullptr;
  QComboBox* ComboBox5 = nullptr;           // histogram channel
  QGroupBox* RGBcurvesBox = nullptr;
  TRGBCurves* RGBCurves1 = nullptr;
  QComboBox* ComboBox3 = nullptr;           // curves channel
  QPushButton* BitBtn4 = nullptr;           // "Save.."
  QPushButton* BitBtn8 = nullptr;           // "Load.."
  QPushButton* BitBtn9 = nullptr;           // curves "Reset"
  QGroupBox* GroupBox9 = nullptr;
  TRadioGroup* RadioGroup4 = nullptr;       // colour space
  TRadioGroup* RadioGroup1 = nullptr;       // tone range
  QGroupBox* GroupBox4 = nullptr;
  TColorSwatch* Shape2 = nullptr;           // source colour
  TColorSwatch* Shape3 = nullptr;           // destination colour
  QToolButton* button_pickerSource = nullptr;
  QToolButton* button_pickerTarget = nullptr;
  QPushButton* BitBtn7 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  TRadioGroup* RadioGroup_CalibrateOptions = nullptr;
  QGroupBox* GroupBox1 = nullptr;           // "Color Mask"
  QComboBox* ComboBox4 = nullptr;
  TLSlider* LSlider1 = nullptr;             // selectivity
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QGroupBox* GroupBox6 = nullptr;           // "Applying Options"
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label14 = nullptr;
  QSpinBox* UpDown1 = nullptr;

 protected:
  int CurrentCode() const override { return AdjustmentCode; }
  void ProcessEffect(int code, TBitmap& picture, const TPreviewPlace& place) override;
  void FinishEffect(TBitmap& picture, const TBitmap& unchanged, const TPreviewPlace& place) override;
  bool FinishNeedsUnchanged() const override;
  void BeforeRefresh() override;
  void FormClose() override;

 private:
  void BuildControls();
  void ApplyClicked();
  bool ColorMaskOn() const;
  // Shows the unprocessed working picture (picking, before/after).
  void ShowUnprocessed();
  bool processed_ = false;
  TRect extentBox_;
};
