#pragma once
// The zoomed view of the main window: the visible part of the picture copied
// at the current zoom into ViewBitmap (the size of the free panel area), with
// the work-area frame, grid, guides and the frames of the current layers
// drawn over it; the coordinate conversions between view and picture that
// every tool uses; zoom, fit, centring and scrolling; the rulers' scale.
//
// TZoomView is the whole of it without a window: the panel's size and bar
// thicknesses are given to it, and what the window shows (scroll bars, zoom
// controls, rulers, the canvas) is handed to a TZoomViewView. TViewCanvas
// and TRulerBox are the two widgets that show its results.
//
// All rounding here is halves to even. Main thread only.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/document_state.h"
#include "platform/bitmap.h"
#include "platform/bitmap_qimage.h"
#include "platform/canvas.h"
#include "platform/types.h"

// One scroll bar as the view lays it out.
struct TViewScrollBar {
  bool Visible = false;
  int Min = 0;
  int Max = 0;
  int Page = 1;
  int Position = 0;
  int SmallStep = 1;
  int LargeStep = 1;
  friend bool operator==(const TViewScrollBar&, const TViewScrollBar&) = default;
};

// The scale of one ruler.
struct TRulerScale {
  double DotPerUnit = 1;
  int LabelFreq = 50;
  int Frequency = 25;
  double ViewPos = 0;
};

enum class TRulerUnit { Pixels, Inch, Cm, Mm };

// Scroll codes of the scroll bars; only the thumb drag is told apart.
enum class TScrollCode { LineStep, PageStep, Position, Track, EndScroll };

// The Tools window's readouts of the work area.
struct TWorkAreaReadouts {
  std::string Margins, Left, Right, Top, Bottom, Size;
};

// What the view asks of the window. Every call has a default that does nothing.
class TZoomViewView {
 public:
  virtual ~TZoomViewView() = default;
  // The zoom combo's first item and the slider position (clamped to its range).
  virtual void ZoomShown(const std::string& /*comboText*/, int /*sliderPosition*/) {}
  // The slider's range after the zoom limits changed.
  virtual void SliderRangeChanged(int /*minimum*/, int /*maximum*/) {}
  // The scroll bars and the bottom and right bars' sizes after a layout.
  virtual void ScrollBarsChanged(const TViewScrollBar& /*horz*/, const TViewScrollBar& /*vert*/,
                                 int /*bottomBarHeight*/, int /*rightBarWidth*/) {}
  // The canvas shows this bitmap (ViewBitmap with the layer frames).
  virtual void ViewShown(const TBitmap& /*shown*/) {}
  virtual void RulersChanged(const TRulerScale& /*horz*/, const TRulerScale& /*vert*/) {}
  virtual void CursorPositionShown(const std::string& /*labelX*/, const std::string& /*labelY*/, double /*rulerX*/,
                                   double /*rulerY*/) {}
  virtual void WorkAreaReadoutsChanged(const TWorkAreaReadouts& /*readouts*/) {}
  // The marching-ants timer: on (first tick after 50 ms when it was off) or off.
  virtual void SelectionTimerChanged(bool /*enabled*/) {}
  // The Layers window shows its text page.
  virtual bool TextPageShown() const { return false; }
};

class TZoomView {
 public:
  explicit TZoomView(TDocumentState& state, TZoomViewView* view = nullptr);

  TDocumentState& State;  // ZoomFactor, ScrollX, ScrollY live there
  TZoomViewView* View;

  // --- Limits and switches
  float MaxZoom = 20;
  float MinZoom = 0.05f;
  bool SmoothZoom = true;
  bool CenterPicture = true;
  bool ShowGrid = false, ShowGuides = false, GridSnap = false;
  int GridStepX = 20, GridStepY = 20;
  TColor GuideColor = RGB(127, 127, 155);
  TRulerUnit RulerUnit = TRulerUnit::Pixels;
  double RulerUnitX = 1, RulerUnitY = 1;

  // --- The panel (given by the window)
  int PanelWidth = 0, PanelHeight = 0;
  TColor PanelColor = clGray;
  bool RulersShown = false;
  int RulerThicknessH = 0, RulerThicknessV = 0;          // horizontal ruler's height, vertical ruler's width
  int ScrollBarThicknessH = 0, ScrollBarThicknessV = 0;  // horizontal bar's height, vertical bar's width

  // --- Layout (UpdateViewLayout)
  bool HorzScrolling = false, VertScrolling = false;
  int ViewOffsetX = 0, ViewOffsetY = 0;
  TRect ViewRect{0, 0, -1, -1};  // inclusive
  int ViewRectWidth = 0, ViewRectHeight = 0;
  int VisiblePictureWidth = 0, VisiblePictureHeight = 0;
  int BottomBarHeight = 0, RightBarWidth = 0;
  TViewScrollBar HorzBar, VertBar;

  // --- Results of DrawView
  TBitmap ShownBitmap;  // what the canvas shows: ViewBitmap with the layer frames
  // [view x][2 view y]: topmost layer, and 1 for a text layer.
  std::vector<uint8_t> LayerHitMap;
  int HitMapWidth = 0, HitMapHeight = 0;
  int HitLayer(int x, int y) const;
  bool HitIsText(int x, int y) const;
  std::vector<TPoint> SelectionOutline;
  // Size of the current text layer's frame, kept for moving it.
  int MovingTextWidth = 0, MovingTextHeight = 0;
  // Measures a text layer's frame (text + "g", font, angle); the main window
  // sets it. Without it the frame is the layer's last rendered box.
  std::function<TPoint(const TTextLayerInfo&)> MeasureTextFrame;

  // --- Conversions
  int Wv() const { return PanelWidth; }
  int Hv() const { return PanelHeight - BottomBarHeight; }
  float ViewToPictureExactX(double v) const;
  float ViewToPictureExactY(double v) const;
  float PictureToViewExactX(double p) const;
  float PictureToViewExactY(double p) const;
  int ViewToPictureX(double v) const { return Round(ViewToPictureExactX(v)); }
  int ViewToPictureY(double v) const { return Round(ViewToPictureExactY(v)); }
  int PictureToViewX(double p) const { return Round(PictureToViewExactX(p)); }
  int PictureToViewY(double p) const { return Round(PictureToViewExactY(p)); }
  float ViewToLayerExactX(int origin, double v) const { return ViewToPictureExactX(v) - float(origin); }
  float ViewToLayerExactY(int origin, double v) const { return ViewToPictureExactY(v) - float(origin); }
  int ViewToLayerX(int origin, double v) const { return Round(ViewToLayerExactX(origin, v)); }
  int ViewToLayerY(int origin, double v) const { return Round(ViewToLayerExactY(origin, v)); }
  float HalfPixelExact() const { return float(State.ZoomFactor * 0.499); }
  int HalfPixel() const { return Round(HalfPixelExact()); }
  int AddViewOffsetX(int v) const { return v + ViewOffsetX; }
  int AddViewOffsetY(int v) const { return v + ViewOffsetY; }

  // --- Zoom
  static int ZoomToSliderPosition(double z);
  static double SliderPositionToZoom(int position);
  static float MaxZoomFor(int width, int height);
  void UpdateViewLayout(double zoom);
  void SetZoomLimits();
  void SetZoom(double value);
  void ShowZoom();
  // Zooms to z (lowered to MaxZoom; no MinZoom here, so "Zoom Out" goes below
  // it) with the picture point (x, y) at the view's centre, and redraws from
  // the source.
  void ZoomAt(int x, int y, double zoom, TBitmap* source);
  void ZoomKeepCentre(double zoom, TBitmap* source);
  void FitZoom(bool force);
  void FitToView(bool force, TBitmap* source);
  // The zoom of the combo box's item (0 keeps the current factor).
  double ComboItemZoom(int index) const;

  // --- Drawing
  void DrawView(bool suppressOverlays, TBitmap& source, bool keepSelectionTimerOff);
  // The enlargement (zoom above 1): viewRect (inclusive) of viewBitmap takes
  // the nearest picture pixels of source.
  void ZoomCopyNearest(const TRect& viewRect, TBitmap& viewBitmap, const TBitmap& source) const;
  void ShowViewBitmap();
  void DrawLayerFrames(TCanvas& canvas, bool copyViewFirst);
  void DrawImageLayerFrame(TCanvas& canvas);
  void DrawTextLayerFrame(TCanvas& canvas);
  void DrawWorkAreaFrame(TCanvas& canvas);
  void DrawGuideCross(int x, int y, bool showFirst);
  void BuildLayerHitMap();
  void BuildSelectionOutline();
  TWorkAreaReadouts WorkAreaReadouts() const;
  // The grid lines' view positions of the work-area frame from x1 (x2) on.
  std::vector<int> GridColumns(int x1) const;
  std::vector<int> GridRows(int y1) const;
  int GridArm() const;
  int GuideTick() const;
  int OverlayPenWidth() const;

  // --- Scrolling and rulers
  // A scroll bar moved; true when the view was redrawn.
  bool Scroll(bool horizontal, TScrollCode code, int position, TBitmap& source);
  void SetRulerUnit(TRulerUnit unit);
  TRulerScale RulerScale(bool horizontal) const;
  void UpdateRulers();
  void ShowCursorPosition(int x, int y);
  // " X: " and the first six characters of the number's decimal text.
  static std::string RulerLabel(const char* prefix, double value);

 private:
  int PictureWidth() const;
  int PictureHeight() const;
  void LayoutAxis(bool horizontal, double zoom, int viewSize, int delta);
  bool selectionTimerOn_ = false;
};

// The canvas: shows the view's bitmap at the top left.
class TViewCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit TViewCanvas(QWidget* parent = nullptr);
  void ShowBitmap(const TBitmap& bitmap);
  // Shows the part r (right and bottom exclusive) of a bitmap of the size
  // shown; any other bitmap is shown whole.
  void ShowRect(const TBitmap& bitmap, const TRect& r);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

// A ruler: ticks every Frequency units, labels every LabelFreq units,
// DotPerUnit view pixels per unit, ViewPos the unit at the ruler's start, and
// grip 0 marking the cursor.
class TRulerBox : public QWidget {
  Q_OBJECT
 public:
  explicit TRulerBox(Qt::Orientation orientation, QWidget* parent = nullptr);
  double DotPerUnit = 1;
  int LabelFreq = 50;
  int Frequency = 25;
  double ViewPos = 0;
  void SetScale(const TRulerScale& scale);
  void SetGripPosition(double units);
  double GripPosition() const { return grip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  QSize sizeHint() const override;

 private:
  Qt::Orientation orientation_;
  double grip_ = 0;
};

