#pragma once
// The Transformations dialog ("Transformations"): the ten geometric
// transformations of the Transform menu. The user picks one in a list, sets
// up to four sliders and watches the preview; "Apply" commits it into the
// working copy (so several can be chained) and "Ok" writes the result back
// in one undo step. A layer's colour and transparency are transformed
// together; the transformations themselves are in transformations.h.
//
// Transformations act on the whole layer or background: no selection mask.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/image_dialog_base.h"
#include "dialogs/transformations.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;
class TCaptionStrip;
class TColorSwatch;
class TLSlider;

// The list's nodes in their order: caption and code.
struct TTransformationNode {
  const char* Caption;
  int Code;
};
extern const std::array<TTransformationNode, 10> TransformationNodes;
// The title of each code (indexed by code).
extern const std::array<const char*, 10> TransformationNames;
inline constexpr const char* kNoTransformation = "[No Transformation]";

class TTransformationsDialog : public TImageDialogBase {
  Q_OBJECT
 public:
  explicit TTransformationsDialog(TDialogHost& host, QWidget* parent = nullptr);
  ~TTransformationsDialog() override;

  static constexpr const char* kSection = "TForm35";

  // The main window takes the background's new size after "Ok".
  std::function<void()> PictureSizeChanged;

  // --- Operations of the main window
  // Shows the dialog at the code's transformation and computes the preview.
  void ShowTransformation(int code);
  void UpdateControls();
  void ResetSliders();
  // The code in Edit11 (below 0 taken as 0).
  int Code() const;
  // The slider values as inputs for a working picture at the scale.
  TTransformInputs Inputs(double scale) const;

  // --- Handlers
  void TreeView1Click(QTreeWidgetItem* item);
  void rxSlider1Change(TLSlider* slider);
  void Shape1MouseUp();
  void ApplyClick();  // "Apply"
  void OkClick();     // "Ok"

  // --- Controls
  QTreeWidget* TreeView1 = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label6 = nullptr;  // the title
  QLineEdit* Edit11 = nullptr;
  std::array<TLSlider*, 4> Sliders{};      // rxSlider1..rxslider4
  std::array<QLabel*, 4> CaptionLabels{};  // Label1, Label3, Label4, Label5
  std::array<QLabel*, 4> ValueLabels{};    // Label8..Label11
  QCheckBox* CheckBox1 = nullptr;          // "Linked"
  QLabel* Label7 = nullptr;                // "Bumping"
  QSpinBox* UpDown1 = nullptr;
  TColorSwatch* Shape1 = nullptr;
  QLabel* Label_Backcolor = nullptr;

  // True once an Apply was made ("Ok" writes the result).
  bool Applied() const { return applied_; }

 protected:
  int CurrentCode() const override { return Code(); }
  void ProcessEffect(int, TBitmap&, const TPreviewPlace&) override {}
  void RunFilter(int code, bool fullSize) override;
  void BeforeRefresh() override;
  // The 1:1 view shows the whole transformed picture: a drag only moves it.
  bool RecomputeAfterPan() const override { return false; }

 private:
  void BuildControls();
  void ShowValueLabels();
  std::array<TCaptionStrip*, 4> captionStrips_{};
  bool applied_ = false;
};
