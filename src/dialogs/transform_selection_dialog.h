#pragma once
// The Transform Selection dialog ("Transform Selection"): scales the
// selection horizontally and vertically in percent and turns it by an angle.
// Every slider release shows the transformed selection live in the main
// window (a quick nearest-neighbour scaling); "OK" computes it with the
// B-spline resampler and writes the mask file. Every run starts again from
// the mask file, so live previews never pile up; closing without "OK"
// rebuilds the selection from the untouched file.
#include <QDialog>

#include "platform/bitmap.h"
#include "platform/types.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TDialogHost;
class TLSlider;

// The threshold of the rebuilt selection: a cell is selected where the mask
// byte is below it.
inline constexpr int kTransformMaskThreshold = 254;

// The size of a mask of w x h scaled by the percentages (0 % keeps the side),
// at least one pixel each way, and shrunk alike both ways when it would pass
// the shared picture limit.
void ScaledMaskSize(int w, int h, int percentX, int percentY, int& outW, int& outH);
// The percentages that fit a mask of maskW x maskH to a picture of
// picW x picH ("Adapt to Frame"), kept so that the scaled mask stays within
// the shared picture limit. False (percentages untouched) when a size is not
// positive.
bool AdaptToFramePercents(int maskW, int maskH, int picW, int picH, int& percentX, int& percentY);

class TTransformSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  TTransformSelectionDialog(TDialogHost& host, QWidget* parent = nullptr);
  ~TTransformSelectionDialog() override;

  TDialogHost& Host;

  // --- Controls
  TLSlider* LSlider1 = nullptr;  // width, percent
  TLSlider* LSlider2 = nullptr;  // height, percent
  TLSlider* LSlider3 = nullptr;  // rotation, degrees
  QLabel* Label3 = nullptr;      // "Width"
  QLabel* Label4 = nullptr;      // "Height"
  QLabel* Label5 = nullptr;      // "Rotate by"
  QLabel* Label1 = nullptr;      // "100 %"
  QLabel* Label2 = nullptr;      // "100 %"
  QLabel* Label6 = nullptr;      // "0 °"
  QCheckBox* CheckBox1 = nullptr;  // "Adapt to Frame"
  QPushButton* BitBtn1 = nullptr;  // "OK"

  // The bounds of the selected cells when the dialog was shown.
  TRect SelectionBounds{0, 0, 0, 0};

  // Transforms the mask file's selection by the sliders and rebuilds the
  // selection from it; with commit the mask file is replaced too. False,
  // nothing changed and the error reported, when the mask file cannot be
  // read.
  bool TransformSelection(bool commit);
  // Slider moves: while dragging only the value label follows; a release
  // shows the transformation live.
  void LSliderChanging(TLSlider* slider);
  void LSliderChange(TLSlider* slider);
  void BitBtn1Click();
  void CheckBox1Click();
  // The value label of a slider shows its position.
  void ShowSliderValue(TLSlider* slider);

  void done(int r) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::string MaskFile() const;
  bool shown_ = false;
  bool closing_ = false;
  // A live preview changed the selection's cells, not the file.
  bool previewed_ = false;
  bool committed_ = false;
};
