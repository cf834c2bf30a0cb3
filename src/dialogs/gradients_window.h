#pragma once
// The Gradients window ("Gradients:") and its geometry preview. The window
// holds the multi-colour gradient that the gradient fill and the gradient
// effects of the Filters/Effects dialog use: 2 to 50 colour stops (colour,
// spacing percent, transparency), a blend mode, a type (linear or circular),
// an angle and a centre. It shows the stops as a strip of bands, a small
// preview of the geometry, the selected stop's values and a colour picker,
// and reads and writes ".gdt" gradient files; the last gradient is kept in
// "LastGradient.gdt" of the temporary base folder between sessions.
//
// It is a tool window made once at start-up and never modal; other windows
// read and change its gradient directly. An open Filters/Effects dialog
// registers itself as the window's listener and recomputes its preview after
// every change of the gradient.
#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/preview_listener.h"
#include "pixel/pixlib.h"
#include "platform/bitmap.h"

class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QSpinBox;
class TUpDown;
class QToolButton;
class QPushButton;
class TDialogHost;
class THSVBox;
class TColorSwatch;

// The most and fewest stops of a gradient.
inline constexpr int kMinGradientStops = 2;
inline constexpr int kMaxGradientStops = 50;
inline constexpr const char* kLastGradientFile = "LastGradient.gdt";
inline constexpr const char* kTwoColorsMessage = "Gradients must have at least 2 colors";

// The gradient's geometry shown in a small box; a click sets the angle
// (linear) or the centre (circular).
class TGradientPreview : public QWidget {
  Q_OBJECT
 public:
  explicit TGradientPreview(QWidget* parent = nullptr);
  Tgradienttype Gradienttype = gtlinear;
  TPoint FCenter{0, 0};  // percent of the box
  double FAngle = 0;     // radians
  Tmultigradient FGradient;
  // The angle a release at (x, y) gives in a box of the present size.
  double AngleAt(int x, int y) const;
  // The picture it paints (empty while the gradient has fewer than two stops).
  void Render(TBitmap& picture) const;
  // After a left release has changed the angle or centre.
  std::function<void()> OnGeometryChanged;
  // Paints the gradient anew; the mark of the last choice goes with it.
  void Redraw();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint mark_{-1, -1};
};

class TGradientsWindow : public QWidget {
  Q_OBJECT
 public:
  TGradientsWindow(TDialogHost& host, QWidget* owner = nullptr);
  ~TGradientsWindow() override;

  TDialogHost& Host;
  static constexpr const char* kSection = "Tgradientform";

  // --- The gradient
  Tmultigradient FGradient;
  int FStopCount() const { return int(FGradient.Colors.size()); }
  int FBlendMode = 0;
  int FSelectedStop = 0;
  TGradientRamp FColorRamp{};
  TColor FCopiedColor = 0;
  int FGradientType = 0;  // 0 linear, 1 circular
  double FAngle = 0;      // radians
  int FCenterX = 0;       // percent
  int FCenterY = 0;

  // The dialog whose preview follows the gradient (null: none).
  TPreviewListener* Listener = nullptr;

  // --- Operations of other windows
  void AddColor(TColor color);
  void SetStopColor(int index, TColor color);
  // Loads a ".gdt" file; a file that cannot be read, or whose stop count is
  // outside 2..50, leaves the gradient as it was and throws (quiet: returns
  // false). True when loaded.
  bool LoadGradientFromFile(const std::string& fileName, bool quiet = false);
  void SaveGradientToFile(const std::string& fileName);
  void RedrawGradient();
  void UpdatePreview();
  // Internal operations, public for the main window and tests.
  void InsertColorAfter(int index, TColor color);
  void DeleteStop(int index);
  void InvertGradient();
  void BuildColorRamp();
  void SetStopPosition(int index, int percent);
  void MoveColor(int direction);  // -1 left, +1 right
  void RandomColors();
  void SetGradientType(int type);
  // The band boundaries of the strip (the last is the strip's width).
  const std::vector<int>& Bands() const { return bands_; }
  int StopAt(int x) const;
  bool ColorPanelShown() const;
  void RollButtonClick();

  // --- Controls
  QToolButton* RollButton = nullptr;
  QLabel* Image3 = nullptr;  // beside Label8; opens the type menu too
  QLabel* Label8 = nullptr;  // "Linear" / "Circular"
  TGradientPreview* GradientPreview1 = nullptr;
  QToolButton* GradientApplybtn = nullptr;
  QPushButton* button_LoadGradient = nullptr;
  QPushButton* Button_SaveGradient = nullptr;
  QToolButton* BitBtn3 = nullptr;  // presets
  QSpinBox* SpinEdit1 = nullptr;   // "Colors"
  QComboBox* ComboBox1 = nullptr;  // "Blend"
  QToolButton* SpeedButton3 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  TColorSwatch* Shape2 = nullptr;
  QLabel* Image1 = nullptr;  // the stop strip
  QPushButton* btnInvertGradient = nullptr;
  QWidget* TopPanel = nullptr;
  QWidget* ColorPanel = nullptr;
  TColorSwatch* Shape1 = nullptr;
  TUpDown* UpDown1 = nullptr;   // "R:"
  TUpDown* UpDown2 = nullptr;   // "G:"
  TUpDown* UpDown3 = nullptr;   // "B:"
  TUpDown* UpDown4 = nullptr;   // "Transparence"
  TUpDown* UpDown5 = nullptr;   // "Percent"
  THSVBox* HSVBox1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QMenu* PopupMenu3 = nullptr;
  QAction* ColorProperties1 = nullptr;
  QAction* Linear1 = nullptr;
  QAction* Circular1 = nullptr;
  QAction* ExactAngle1 = nullptr;
  QAction* ExactCenter1 = nullptr;

  // Handlers.
  void SpinEdit1Change();
  void ComboBox1Change();
  void ChangeHueSaturation();
  void ExactAngleClick();
  void ExactCenterClick();
  void GradientPreviewChanged();
  // "Load..": the open dialog starts in `startFolder` when one is given,
  // else where the last load left it.
  void LoadButtonClick(const std::string& startFolder = {});
  void SaveButtonClick();
  void PresetsClick();
  // A press picks the stop under it; the boundary moves once the mouse has
  // gone 5 pixels, and only while it is over the strip.
  void StripMouseDown(QPoint at, Qt::MouseButton button);
  void StripMouseMove(QPoint at);
  void StripMouseUp(int x, Qt::MouseButton button, QPoint globalPos);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetSpinQuietly(int count);
  void ShowSelectedStop();
  void SetSelectedColor(TColor color, bool alsoPicker);
  std::vector<int> bands_;
  bool pressed_ = false, dragging_ = false;
  QPoint pressAt_;
  int dragX_ = 0, dragPos_ = 0, dragNeighbourPos_ = 0;
  int fullHeight_ = 0;  // the window with its colour panel
  // Where "Load.." opens: each load sets it to the last gradient folder
  // known when that load began.
  std::string openFolder_;
  bool updating_ = false;
};
