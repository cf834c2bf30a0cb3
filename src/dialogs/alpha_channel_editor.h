#pragma once
// "Alpha Channel Editor": rewrites the transparency of the current image
// layer with one of five effects, previewed over a checkerboard:
// 0 "Apply Feather", 1 "Geometric Shape", 2 "Pick a Shape from any File",
// 3 "Transparence Gradient", 4 "Invert". It works on copies of the layer
// handed over by the Layers window and writes the layer back, with one undo
// step, on "Apply".
//
// Transparency masks are 8-bit grey pictures: 0 opaque, 255 invisible.
#include <QWidget>
#include <functional>
#include <string>

#include "platform/bitmap.h"
#include "platform/streams.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TDialogHost;
class TLSlider;

// The effect and its settings, in layer pixels.
struct TAlphaEffect {
  int Effect = 0;       // 0 feather, 1 geometric shape, 2 shape from a file, 3 gradient, 4 invert
  int Strength = 50;    // F, "- Feather +" or "- Fade +"
  int HalfWidth = 50;   // HS
  int HalfHeight = 50;  // VS
  int CentreX = 50;     // CX
  int CentreY = 50;     // CY
  int GeomShape = 0;    // 0 ellipse, 1 rectangle
  bool Invert = false;
  bool Adapt = false;
  bool TextureLike = false;
  int Angle = 0;                  // degrees, effect 3
  const TBitmap* Shape = nullptr;  // effect 2: the shape picture (24-bit)
};

// The new transparency of a layer at a working size: `current` is the
// layer's transparency at that size (8-bit, W x H) and s the scale from layer
// pixels to working pixels (sizes, centres and the geometric blur follow it,
// the feather radius does not). The result is 8-bit, W x H.
void ComputeAlphaMask(const TAlphaEffect& effect, double s, const TBitmap& current, TBitmap& mask);

// The side-by-side picture of a colour half (24-bit) and a mask (8-bit).
void JoinSideBySide(const TBitmap& colour, const TBitmap& mask, TBitmap& sideBySide);

class TAlphaChannelEditor : public QWidget {
  Q_OBJECT
 public:
  explicit TAlphaChannelEditor(TDialogHost& host, QWidget* owner = nullptr);
  TDialogHost& Host;

  // The whole layer in the side-by-side form and its colour half, as BMP
  // images; written by the Layers window before it shows the editor.
  TMemoryStream LayerStream;
  TMemoryStream ColorStream;

  QComboBox* ComboBox1 = nullptr;  // the effect
  QLabel* Label1 = nullptr;        // "- Feather +" / "- Fade +"
  TLSlider* rxSlider1 = nullptr;   // strength 0..100
  TLSlider* rxSlider2 = nullptr;   // "- Horz size +"
  TLSlider* rxSlider3 = nullptr;   // "- Vertical size +"
  TLSlider* rxSlider4 = nullptr;   // "Put shape in x ="
  TLSlider* rxSlider5 = nullptr;   // "Put shape in y ="
  QComboBox* ComboBox_GeomShape = nullptr;
  QPushButton* BitBtn3 = nullptr;  // "From file"
  QCheckBox* CheckBox1 = nullptr;  // "Invert"
  QCheckBox* CheckBox2 = nullptr;  // "Adapt"
  QCheckBox* CheckBox3 = nullptr;  // "Texture-like"
  QLabel* Label6 = nullptr;        // "Angle:"
  QSpinBox* SpinEdit1 = nullptr;   // -180..180
  QWidget* GroupBox_FastGradient = nullptr;
  QPushButton* TopToBottom = nullptr;
  QPushButton* BottomToTop = nullptr;
  QPushButton* LeftToRight = nullptr;
  QPushButton* RightToLeft = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* BitBtn2 = nullptr;  // "Apply"
  QPushButton* BitBtn1 = nullptr;  // "Cancel"

  // The shape is the file of the main window's open-picture dialog ("From
  // file" runs that dialog); "brush1.bmp" of this folder when there is none.
  std::string BrushesFolder;
  // Called after "Apply" wrote the layer (the Layers window re-selects it).
  std::function<void()> OnApplied;

  // The settings the controls show.
  TAlphaEffect Settings() const;
  // "Angle:" as typed, limited to -180..180; text that is no number is 0.
  int AngleValue() const;
  void EffectChanged();
  void RedrawPreview();
  void BitBtn2Click();  // "Apply"
  void BitBtn3Click();  // "From file"
  // The picture the preview shows (24-bit) and the scale it was made at.
  const TBitmap& PreviewPicture() const { return preview_; }
  double PreviewScale() const { return previewScale_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool LoadLayer();
  // False (the error shown) when the shape file cannot be read.
  bool LoadShape(TBitmap& shape);
  void UpdateSliderRanges(int width, int height);
  bool loaded_ = false;
  TBitmap layer_;   // the side-by-side layer
  TBitmap colour_;  // its colour half
  TBitmap preview_;
  double previewScale_ = 1;
  bool disabled_ = false;
};
