#pragma once
// The Clone Source window ("Clone Source :"): the picture the clone brush
// copies from, its source and target points, a recolouring of the source and
// the blend mode the brush paints with. The source lives in the main
// window's clone state (TCloneSourceState of dialog_host.h) as a BMP stream
// that the brush reads when a stroke starts; the window keeps the source
// before recolouring, and can scale it.
#include <QWidget>
#include <string>

#include "platform/bitmap.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class TColorSwatch;
class TDialogHost;

// The luminance model ColorOverlay keeps when a colour mode recolours the
// source: 4 for the modes that work on tones (Multiply, Overlay, C.Overlay,
// Hue, Hue&Sat., SoftLight, Burn, Boost), 1 for Colorize1..3, else 2.
int CloneLuminanceModel(int mode);

// The picture shown in the source view, fitted into the view and mapping
// back to source pixels.
class TCloneSourceView : public QWidget {
  Q_OBJECT
 public:
  explicit TCloneSourceView(QWidget* parent = nullptr);
  void SetPicture(const TBitmap& picture);
  // The source pixel under a view point (clamped into the picture).
  TPoint SourcePixel(QPoint at) const;
  int PictureWidth() const { return w_; }
  int PictureHeight() const { return h_; }
  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect Placement() const;
  QImage image_;
  int w_ = 0, h_ = 0;
};

class TCloneSourceWindow : public QWidget {
  Q_OBJECT
 public:
  TCloneSourceWindow(TDialogHost& host, QWidget* owner = nullptr);
  ~TCloneSourceWindow() override;
  TDialogHost& Host;

  // The source before recolouring (24-bit).
  TBitmap CloneSourcePicture;

  // Takes the picture again from the composite when asked, when there is
  // none yet or the clone stream is empty; then recolours it by the colour
  // mode into the clone stream and shows it.
  void UpdateCloneSource(bool reload);
  void ShowPoints();
  // "Select Clone Source from File.." with a chosen file; a file that
  // cannot be read throws, and the source stays as it was.
  void SelectSourceFile(const std::string& fileName);
  // Asks for the file (button or pop-up menu), then as above.
  void ChooseSourceFile();
  void SetCurrentProjectAsSource();
  void ResetPoints();
  // The scale track bar moved / "Apply" of the scale.
  void TrackBar1Change();
  void ApplyScale();
  void TimerTick();
  void ColorModeChange();
  void SourceBlendModeChange();
  void Shape1MouseUp();

  TCloneSourceView* Image1 = nullptr;
  QLabel* Label1 = nullptr;  // "X=0  Y=0"
  QLabel* Label7 = nullptr;  // the points
  QToolButton* SpeedButton1 = nullptr;  // "Select Clone Source from File.."
  QToolButton* SpeedButton3 = nullptr;  // "Set the Current Project as Clone Source"
  QSlider* TrackBar1 = nullptr;         // 5..300 %
  QToolButton* SpeedButton2 = nullptr;  // "Apply"
  QWidget* BottomPanel = nullptr;
  QComboBox* ComboBox3 = nullptr;  // colour mode
  TColorSwatch* Shape1 = nullptr;
  QCheckBox* sCheckBox1 = nullptr;  // "Preserve Luminosity"
  QComboBox* ComboBox1 = nullptr;   // source blend mode
  QTimer* Timer1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  // The picture the view shows (the scaled preview while scaling).
  const TBitmap& ShownPicture() const { return shown_; }

  // The settings section of the window's place.
  static constexpr const char* kSection = "TForm8";

 protected:
  // Put away, the window keeps its place for the next time it opens.
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Show(const TBitmap& picture);
  TBitmap shown_;
  bool scaling_ = false;
};
