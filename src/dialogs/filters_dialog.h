#pragma once
#include <QRect>
#include <functional>
// The Filters/Effects dialog ("Filters/Effects"): the user picks one of about
// sixty effects from a tree, sets its options, watches the live preview,
// applies it one or more times to the working copy and writes the result
// back with "Ok". The effects themselves are in effect_table.h; this class
// chooses the controls of each effect, turns their values into the effect's
// inputs, and adds the finishing steps of every effect (applying method,
// channel restriction) to the image-dialog protocol of its base.
#include <array>
#include <string>

#include "dialogs/effect_table.h"
#include "dialogs/image_dialog_base.h"
#include "dialogs/preview_listener.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TColorSwatch;
class THSVBox;
class TLSlider;
class TRadioGroup;

// The message when "Texturize" or "Paper Canvas" finds no texture file.
inline constexpr const char* kSelectTextureFirst = "Select a texture first from textures dialog";
inline constexpr const char* kNoOptionsCaption = "No Options for this Filter";
inline constexpr const char* kNoFilterSelected = "[No Filter Selected]";
inline constexpr const char* kPreserveLumOff = "Preserve lum. Off";

// The tree of the dialog: group captions and their effect nodes in order.
struct TEffectNode {
  const char* Caption;
  int Code;  // -1 for a group
  int Depth;
};
extern const std::vector<TEffectNode> FilterTreeNodes;

class TFiltersDialog : public TImageDialogBase, public TPreviewListener {
  Q_OBJECT
 public:
  explicit TFiltersDialog(TDialogHost& host, QWidget* parent = nullptr);
  ~TFiltersDialog() override;

  static constexpr const char* kSection = "TForm23";

  // --- Operations of the main window
  // Reads "zoomed" and takes the main window's colour.
  void LoadZoomSetting();
  // Shows the dialog at the effect of the code and computes the first preview.
  void ShowEffect(int code);
  // Shows, ranges and captions the controls of the code in Edit11.
  void UpdateControls();
  void PlaceValueLabels();
  // Puts the Texture window at the top of the screen and the dialog right
  // under it, unless it is already shown and the dialog stands low enough.
  void PlaceTextureWindow();
  // Centres the dialog on the screen at its present size.
  void KeepOnScreen();
  // TPreviewListener: the gradient or the texture changed.
  void RefreshPreview() override { TImageDialogBase::RefreshPreview(); }
  bool ListenerShowing() const override { return isVisible(); }
  // The code the controls show.
  int Code() const;
  // The control values as effect inputs.
  TEffectInputs Inputs(const TPreviewPlace& place) const;
  // The item of the tree that carries the code (null when none does).
  QTreeWidgetItem* NodeOf(int code) const;
  TColor DialogColor() const;
  void SetDialogColor(TColor color);

  // --- Handlers
  void TreeView1Click(QTreeWidgetItem* item);
  void rxSlider1Change(TLSlider* slider);
  void FSpinEditChange(int which);
  void ComboBox2Change();
  void ComboBox_ConvFiltersChange();
  void BitBtn4Click();  // matrix "Reset"
  void BitBtn5Click();  // grid "Reset"
  void HSVBox1Change();
  void Shape1MouseUp();
  void CheckBox1Click();
  void BitBtn3Click();  // "Gradient.."

  // --- Controls
  QLabel* Label10 = nullptr;
  QTreeWidget* TreeView1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit11 = nullptr;
  QWidget* Panel_sliders = nullptr;
  QLabel* Label_NoOptions = nullptr;
  std::array<TLSlider*, 3> Sliders{};
  std::array<QLabel*, 3> CaptionLabels{};  // Label1, Label3, Label4
  std::array<QLabel*, 3> ValueLabels{};    // Label15, Label16, Label17
  QDoubleSpinBox* FSpinEdit1 = nullptr;
  QDoubleSpinBox* FSpinEdit2 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label6 = nullptr;
  QComboBox* ComboBox4 = nullptr;  // blend
  QComboBox* ComboBox5 = nullptr;  // preserve
  QComboBox* ComboBox6 = nullptr;  // photo filters
  QComboBox* ComboBox8 = nullptr;  // sepia
  QComboBox* ComboBox1 = nullptr;  // colorize
  QCheckBox* CheckBox1 = nullptr;  // "Colored" / "Warhol Effect"
  QCheckBox* CheckBox3 = nullptr;  // "Black&White"
  QPushButton* BitBtn3 = nullptr;  // "Gradient.."
  TColorSwatch* Shape1 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  THSVBox* HSVBox1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;  // noise
  TRadioGroup* RadioGroup2 = nullptr;  // ripple
  TRadioGroup* RadioGroup3 = nullptr;  // buttonize light
  TRadioGroup* RadioGroup4 = nullptr;  // frame 3D light
  QGroupBox* GroupBox7 = nullptr;      // colour twisting matrix
  std::array<QSpinBox*, 9> MatrixUpDowns{};  // UpDown11..UpDown19
  QPushButton* BitBtn4 = nullptr;
  QCheckBox* CheckBox2 = nullptr;  // "Instant Preview"
  QGroupBox* GroupBox1 = nullptr;  // convolution
  QComboBox* ComboBox_ConvFilters = nullptr;
  std::array<QSpinBox*, 25> GridUpDowns{};  // UpDownF1..UpDownF25
  QPushButton* BitBtn5 = nullptr;
  QGroupBox* GroupBox6 = nullptr;
  QComboBox* ComboBox2 = nullptr;  // applying method
  QLabel* Label8 = nullptr;
  QSpinBox* UpDown1 = nullptr;     // percent
  QGroupBox* GroupBox5 = nullptr;
  QComboBox* ComboBox7 = nullptr;  // channels

  // The position of a colour-matrix up-down when the mouse last went down on one.
  int MatrixStartPosition = 0;

  // The box of gradients and applying methods (document pixels).
  TRect ExtentBox() const { return extentBox_; }

 protected:
  int CurrentCode() const override { return Code(); }
  void ProcessEffect(int code, TBitmap& picture, const TPreviewPlace& place) override;
  void BeforeProcess(int code) override;
  bool ProcessesFlatRectangle() const override { return true; }
  void FinishEffect(TBitmap& picture, const TBitmap& unchanged, const TPreviewPlace& place) override;
  bool FinishNeedsUnchanged() const override;
  void BeforeRefresh() override { PlaceValueLabels(); }
  void AfterRefresh() override;
  void FormShow() override;
  void FormClose() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTree();
  void BuildControls();
  void SetGrid(const std::array<int, 25>& kernel);
  // Puts value label i 4 pixels after its caption, at its text's width.
  void PlaceValueLabel(size_t i);
  TRect extentBox_;

};
