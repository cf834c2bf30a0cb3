/*
 * Maps the document's picture onto the view at the current zoom and lays out the offsets and
 * scroll bars. It draws the zoomed picture into State.ViewBitmap with the work-area, grid, guide
 * and layer overlays, and builds per-view-pixel tables for layer hits and the selection outline.
 * TZoomView reads and writes TDocumentState (zoom, scroll, view bitmap) and reports each result to
 * the optional TZoomViewView; every such report is skipped when View is null. The conversions read
 * the scrolling flags and offsets that UpdateViewLayout sets, which is why DrawView runs the
 * layout before it draws. TViewCanvas shows the finished bitmap and TRulerBox draws a ruler from a
 * TRulerScale.
 */
#include "app/zoom_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pixel/pixlib.h"
#include "platform/main_thread.h"

namespace {

// The smallest zoom of a fit, also the floor of zooming out.
constexpr double kLeastZoom = 0.005;

// The zoom of the combo box's items 1 to 12 ("25%" to "4000%").
constexpr double kComboZooms[12] = {0.25, 0.5, 0.75, 1, 2, 3, 4, 5, 10, 20, 30, 40};

// Sets the overlay pen: mode merge-pen-not (the pen colour ORed with the
// inverse of the pixel), brush clear.
void OverlayPen(TCanvas& canvas, TColor color, int width, TPenStyle style) {
  canvas.Pen.Color = color;
  canvas.Pen.Mode = pmMergePenNot;
  canvas.Pen.Width = width;
  canvas.Pen.Style = style;
  canvas.Brush.Style = bsClear;
}

void Line(TCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

}  // namespace

TZoomView::TZoomView(TDocumentState& state, TZoomViewView* view) : State(state), View(view) {}

int TZoomView::PictureWidth() const { return State.Background ? State.Background->Width() : 0; }
int TZoomView::PictureHeight() const { return State.Background ? State.Background->Height() : 0; }

// --- Conversions ---------------------------------------------------------------------

float TZoomView::ViewToPictureExactX(double v) const {
  // When scrolling, view x 0 shows picture column ScrollX; otherwise the picture starts at
  // ViewOffsetX. E.g. z 4, no scroll, offset 0: view 2 gives 0.001 and view 6 gives 1.001.
  const double z = State.ZoomFactor;
  if (HorzScrolling) return float(v / z + State.ScrollX - 0.499);
  return float((v - ViewOffsetX) / z - 0.499);
}

float TZoomView::ViewToPictureExactY(double v) const {
  const double z = State.ZoomFactor;
  if (VertScrolling) return float(v / z + State.ScrollY - 0.499);
  return float((v - ViewOffsetY) / z - 0.499);
}

float TZoomView::PictureToViewExactX(double p) const {
  const double z = State.ZoomFactor;
  // This is the inverse of the conversion above: at z 4 with no offset, picture 1 gives (1 +
  // 0.499) * 4 = 5.996.
  if (HorzScrolling) return float((p + 0.499 - State.ScrollX) * z);
  return float((p + 0.499) * z + ViewOffsetX);
}

float TZoomView::PictureToViewExactY(double p) const {
  const double z = State.ZoomFactor;
  if (VertScrolling) return float((p + 0.499 - State.ScrollY) * z);
  return float((p + 0.499) * z + ViewOffsetY);
}

int TZoomView::HitLayer(int x, int y) const {
  // The map holds two bytes per view pixel, column after column: the layer number at x * 2 *
  // height + 2 * y and the text flag just after it. A point outside the map hits no layer.
  if (x < 0 || y < 0 || x >= HitMapWidth || y >= HitMapHeight) return 0;
  return LayerHitMap[size_t(x) * size_t(2 * HitMapHeight) + size_t(2 * y)];
}

bool TZoomView::HitIsText(int x, int y) const {
  if (x < 0 || y < 0 || x >= HitMapWidth || y >= HitMapHeight) return false;
  return LayerHitMap[size_t(x) * size_t(2 * HitMapHeight) + size_t(2 * y + 1)] == 1;
}

// --- Zoom ------------------------------------------------------------------------------

int TZoomView::ZoomToSliderPosition(double z) { return z <= 1 ? Round(100 * z) : Round(10 * z + 90); }

// Slider positions run 1 per percent up to zoom 1, then 10 per whole zoom step. So 0.25 is 25, 4
// is 130 and 40 is 490, and position 130 maps back to 4.0.
double TZoomView::SliderPositionToZoom(int p) { return p > 100 ? (p - 90) / 10.0 : p / 100.0; }

float TZoomView::MaxZoomFor(int width, int height) {
  // steps is the mean side in thousands, rounded. E.g. 1000 x 1000 gives 42 - 15 = 27; 400 x 300
  // gives 42, capped at 40; 4000 x 4000 gives -18, raised to 12.
  const int steps = Round((double(width) + double(height)) / 2000.0);
  return float(std::min(std::max(42 - 15 * steps, 12), 40));
}

double TZoomView::ComboItemZoom(int index) const {
  // Any index other than 1 to 12 keeps the current zoom.
  if (index >= 1 && index <= 12) return kComboZooms[index - 1];
  return State.ZoomFactor;
}

void TZoomView::LayoutAxis(bool horizontal, double z, int viewSize, int delta) {
  const int size = horizontal ? PictureWidth() : PictureHeight();
  const bool scrolling = horizontal ? HorzScrolling : VertScrolling;
  int& offset = horizontal ? ViewOffsetX : ViewOffsetY;
  int& visible = horizontal ? VisiblePictureWidth : VisiblePictureHeight;
  int32_t& scroll = horizontal ? State.ScrollX : State.ScrollY;
  TViewScrollBar& bar = horizontal ? HorzBar : VertBar;
  int first, last;
  offset = 0;
  // The bar lets the picture scroll half its size past either edge. E.g. size 1000 at z 2 in an
  // 800-pixel view: 400 visible, range -500..1500, page 400, steps 20 and 50.
  if (scrolling) {
    visible = Round(viewSize / z);
    first = 0;
    last = viewSize - 1;
    bar.Visible = true;
    bar.Min = -(size / 2);
    bar.Max = size + size / 2;
    bar.Page = std::min(visible, bar.Max - bar.Min);
    scroll = std::clamp<int32_t>(scroll, bar.Min, bar.Max);
    bar.Position = scroll;
    bar.SmallStep = std::max(1, Round(size / 50.0));
    bar.LargeStep = std::max(1, Round(size / 20.0));
  } else {
    // delta is the spare room from UpdateViewLayout, so 200 spare pixels put the picture at 100.
    // The scroll position and the bar are reset because this axis does not scroll.
    offset = CenterPicture ? delta / 2 : 0;
    visible = size;
    first = offset;
    last = offset + Round(size * z) - 1;
    scroll = 0;
    bar = TViewScrollBar{};
  }
  if (horizontal) {
    ViewRect.Left = first;
    ViewRect.Right = last;
    ViewRectWidth = last - first + 1;
  } else {
    ViewRect.Top = first;
    ViewRect.Bottom = last;
    ViewRectHeight = last - first + 1;
  }
}

void TZoomView::UpdateViewLayout(double z) {
  if (z <= 0) return;
  const int W = PictureWidth(), H = PictureHeight();
  const int rulerH = RulersShown ? RulerThicknessH : 0;
  const int rulerV = RulersShown ? RulerThicknessV : 0;
  HorzScrolling = PanelWidth < W * z;
  // These are first guesses against the whole panel; the loop below corrects them once the room
  // the bars take is known.
  VertScrolling = PanelHeight - rulerH < H * z;
  // The bars take room from the view: settle which ones show.
  int dx = 0, dy = 0;
  // Each round flips at most one flag, the vertical one first, because a shown horizontal bar
  // takes height from the view. The rounds stop when both flags agree with the room or after eight
  // rounds, so two bars that keep switching each other cannot loop forever.
  for (int round = 0; round < 8; ++round) {
    const int wv = PanelWidth;
    const int hv = PanelHeight - rulerH - (HorzScrolling ? ScrollBarThicknessH : 0);
    // dx and dy are the spare room. A negative value makes that axis scroll, and otherwise it is
    // the centring delta passed to LayoutAxis.
    dx = Round(wv - W * z);
    dy = Round(hv - H * z);
    if ((dy < 0) != VertScrolling) {
      VertScrolling = dy < 0;
    } else if ((dx < 0) != HorzScrolling) {
      HorzScrolling = dx < 0;
    } else {
      break;
    }
  }
  BottomBarHeight = rulerH + (HorzScrolling ? ScrollBarThicknessH : 0);
  RightBarWidth = rulerV + (VertScrolling ? ScrollBarThicknessV : 0);
  VisiblePictureWidth = VisiblePictureHeight = 0;
  LayoutAxis(true, z, Wv(), dx);
  LayoutAxis(false, z, Hv(), dy);
  // The view gets the bars together with the heights of the bottom and right strips they and the
  // rulers take.
  if (View) View->ScrollBarsChanged(HorzBar, VertBar, BottomBarHeight, RightBarWidth);
}

void TZoomView::SetZoomLimits() {
  const int W = PictureWidth(), H = PictureHeight();
  // An empty picture leaves the limits unchanged. Only MaxZoom is recomputed from the size, and
  // MinZoom stays as it is.
  if (W <= 0 || H <= 0) return;
  MaxZoom = MaxZoomFor(W, H);
  if (View) View->SliderRangeChanged(ZoomToSliderPosition(MinZoom), ZoomToSliderPosition(MaxZoom));
  // The current zoom is pulled back into the new range, and SetZoom then updates the display and
  // the layout.
  if (State.ZoomFactor > MaxZoom) {
    SetZoom(MaxZoom);
  } else if (State.ZoomFactor < MinZoom) {
    SetZoom(MinZoom);
  }
}

void TZoomView::SetZoom(double value) {
  State.ZoomFactor = value;
  ShowZoom();
  // The zoom value and its display change even with no project loaded; the layout waits for a
  // project.
  if (State.ProjectLoaded) UpdateViewLayout(value);
}

void TZoomView::ShowZoom() {
  if (!View) return;
  // std::clamp needs lo <= hi, and max(lo, hi) keeps that true even if MaxZoom were below MinZoom.
  const int lo = ZoomToSliderPosition(MinZoom), hi = ZoomToSliderPosition(MaxZoom);
  View->ZoomShown(std::to_string(Round(100 * State.ZoomFactor)) + "%",
                  std::clamp(ZoomToSliderPosition(State.ZoomFactor), lo, std::max(lo, hi)));
}

void TZoomView::ZoomAt(int x, int y, double z, TBitmap* source) {
  // Only the upper limit applies here ("Zoom Out" may go below MinZoom). The
  // floor of the fits keeps repeated zooming out from overflowing the
  // coordinate conversions.
  z = std::max(std::min(z, double(MaxZoom)), kLeastZoom);
  // This is the zoom as clamped on the line above.
  SetZoom(z);
  // After the zoom change, the picture point now at the view's centre is measured and the scroll
  // moves by the difference. If the centre shows 100 and x is 150, the scroll moves by 50.
  const int cx = ViewToPictureX(Wv() / 2), cy = ViewToPictureY(Hv() / 2);
  State.ScrollX += x - cx;
  State.ScrollY += y - cy;
  if (source) {
    DrawView(false, *source, false);
  } else if (State.ProjectLoaded) {
    UpdateViewLayout(State.ZoomFactor);  // the scroll position is clamped to the bars
  }
  UpdateRulers();
}

void TZoomView::ZoomKeepCentre(double z, TBitmap* source) {
  // The point kept in place is the picture pixel at the middle of the view rectangle, measured
  // before the zoom changes.
  ZoomAt(ViewToPictureX(AddViewOffsetX(ViewRectWidth / 2)), ViewToPictureY(AddViewOffsetY(ViewRectHeight / 2)), z,
         source);
}

void TZoomView::FitZoom(bool force) {
  const int W = PictureWidth(), H = PictureHeight();
  if (W <= 0 || H <= 0) return;
  // The room the view has now: the panel, less the bottom bar as it stands.
  const int a = std::max(1, PanelWidth), b = std::max(1, PanelHeight - BottomBarHeight);
  // Without force, a picture that already fits the room keeps its zoom.
  if (!force && a >= W && b >= H) return;
  // The tighter axis sets the zoom, less 0.005 as a margin. E.g. 2000 x 1000 in 800 x 600: 2.5 >
  // 1.67, so z = 0.4 - 0.005 = 0.395.
  const double z = double(W) / a > double(H) / b ? double(a) / W - 0.005 : double(b) / H - 0.005;
  SetZoom(std::max(z, kLeastZoom));
}

void TZoomView::FitToView(bool force, TBitmap* source) {
  FitZoom(force);
  // After fitting, the picture is centred in the view.
  ZoomAt(PictureWidth() / 2, PictureHeight() / 2, State.ZoomFactor, source);
}

// --- Drawing ---------------------------------------------------------------------------

void TZoomView::DrawView(bool suppressOverlays, TBitmap& source, bool keepSelectionTimerOff) {
  // The view bitmap is created on first use and then reused.
  if (!State.ViewBitmap) State.ViewBitmap = std::make_unique<TBitmap>();
  UpdateViewLayout(State.ZoomFactor);
  TBitmap& view = *State.ViewBitmap;
  view.SetSize(0, 0);
  view.SetPixelFormat(pf24bit);
  view.Canvas().CopyMode = cmSrcCopy;
  view.Canvas().Brush.Style = bsSolid;
  view.Canvas().Brush.Color = PanelColor;
  source.Canvas().Brush.Color = PanelColor;
  const int vw = std::max(0, Wv()), vh = std::max(0, Hv());
  view.SetSize(vw, vh);
  // The whole view starts in the panel colour, so any room the picture does not cover shows the
  // panel.
  if (vw > 0 && vh > 0) view.Canvas().FillRect(TRect{0, 0, vw, vh});

  const double z = State.ZoomFactor;
  const int sw = source.Width(), sh = source.Height();
  if (vw > 0 && vh > 0 && sw > 0 && sh > 0 && ViewRectWidth > 0 && ViewRectHeight > 0) {
    // from is the visible part of the picture starting at the scroll position. to is the view
    // rectangle with its inclusive right and bottom made exclusive.
    const TRect from{State.ScrollX, State.ScrollY, State.ScrollX + VisiblePictureWidth,
                     State.ScrollY + VisiblePictureHeight};
    const TRect to{ViewRect.Left, ViewRect.Top, ViewRect.Right + 1, ViewRect.Bottom + 1};
    // Above 100 % each picture pixel is repeated with ZoomCopyNearest. Below 100 % the picture is
    // stretched, smoothed when SmoothZoom is set.
    if (z == 1) {
      // 100 %, the common case: one rectangle copy. Parts of the rectangle
      // past the picture's edges are left in the panel colour.
      view.Canvas().CopyRect(to, source, from);
    } else if (z > 1) {
      ZoomCopyNearest(ViewRect, view, source);
    } else {
      Pix().StretchCopyRect(SmoothZoom, source, view, from, to);
    }
  }

  if (State.HasLayers()) BuildLayerHitMap();
  if (State.SelectionActive && !suppressOverlays) BuildSelectionOutline();
  // Also on a view with no room: the frame draws nothing there, but the
  // Tools window's readouts follow the work area all the same.
  if (!suppressOverlays) DrawWorkAreaFrame(view.Canvas());
  // Layer frames are drawn on ShownBitmap, a copy of the view bitmap. The view bitmap stays free
  // of them, and DrawLayerFrames with copyViewFirst can redraw from it.
  ShowViewBitmap();
  if ((State.CurrentImageLayer > 0 || State.TextLayerCount > 0) && !suppressOverlays && !ShownBitmap.Empty()) {
    DrawLayerFrames(ShownBitmap.Canvas(), false);
    if (View) View->ViewShown(ShownBitmap);
  }
  // The selection timer is on only for an active selection, unless the caller keeps it off. The
  // state is also kept in selectionTimerOn_.
  const bool timer = State.SelectionActive && !keepSelectionTimerOff;
  if (View) View->SelectionTimerChanged(timer);
  selectionTimerOn_ = timer;
}

void TZoomView::ZoomCopyNearest(const TRect& viewRect, TBitmap& viewBitmap, const TBitmap& source) const {
  // Every view pixel of viewRect (inclusive) takes the picture pixel whose
  // zoomed square contains it; pixels outside the picture or the view are
  // left as they are.
  const int vw = viewBitmap.Width(), vh = viewBitmap.Height();
  const int sw = source.Width(), sh = source.Height();
  if (vw <= 0 || vh <= 0 || sw <= 0 || sh <= 0) return;
  const TPixelFormat viewFormat = viewBitmap.PixelFormat();
  if (viewFormat != pf24bit && viewFormat != pf32bit) return;
  const int dbpp = viewFormat == pf32bit ? 4 : 3;
  TBitmap converted;
  const TBitmap* src = &source;
  // A source in any other format is drawn from a 24-bit copy.
  if (source.PixelFormat() != pf24bit && source.PixelFormat() != pf32bit) {
    converted.Assign(source);
    converted.SetPixelFormat(pf24bit);
    src = &converted;
  }
  const int sbpp = src->PixelFormat() == pf32bit ? 4 : 3;
  const int x0 = std::max(viewRect.Left, 0), x1 = std::min(viewRect.Right, vw - 1);
  const int y0 = std::max(viewRect.Top, 0), y1 = std::min(viewRect.Bottom, vh - 1);
  std::vector<int> cols;
  std::vector<int> viewCols;
  // Each view column is mapped to its picture column once, and only columns inside the picture are
  // kept; every row then reuses the same lists.
  for (int x = x0; x <= x1; ++x) {
    const int px = ViewToPictureX(x);
    if (px >= 0 && px < sw) {
      cols.push_back(px);
      viewCols.push_back(x);
    }
  }
  for (int y = y0; y <= y1; ++y) {
    const int py = ViewToPictureY(y);
    if (py < 0 || py >= sh) continue;
    const uint8_t* s = src->ScanLine(py);
    uint8_t* d = viewBitmap.ScanLine(y);
    // Three colour bytes are copied for each pixel. The fourth byte of a 32-bit view pixel is left
    // as it was.
    for (size_t i = 0; i < cols.size(); ++i) std::memcpy(d + size_t(viewCols[i]) * dbpp, s + size_t(cols[i]) * sbpp, 3);
  }
  viewBitmap.Changed();
}

void TZoomView::ShowViewBitmap() {
  if (State.ViewBitmap) ShownBitmap.Assign(*State.ViewBitmap);
  if (View) View->ViewShown(ShownBitmap);
}

int TZoomView::OverlayPenWidth() const {
  // Zero at 100 % and below; above that, the rounded zoom less one, e.g. 3 at 400 %.
  return State.ZoomFactor > 1 ? Round(State.ZoomFactor) - 1 : 0;
}

int TZoomView::GridArm() const {
  // The arm of a grid cross is half the smaller grid step less one, kept between 1 and 8, then
  // scaled by the zoom above 100 %. Step 10 gives 4, and 12 at 300 %.
  int m = std::max(1, std::min(8, std::min(GridStepX, GridStepY) / 2 - 1));
  if (State.ZoomFactor > 1) m = Round(m * State.ZoomFactor);
  return m;
}

int TZoomView::GuideTick() const {
  int t = 8;
  if (State.ZoomFactor > 1) t = Round(t * State.ZoomFactor);
  return t;
}

std::vector<int> TZoomView::GridColumns(int x1) const {
  const TRect& wa = State.WorkArea;
  const int step = std::max(1, GridStepX);
  const double z = State.ZoomFactor;
  // The first grid line is the multiple of the step at or left of the area's left edge. When it
  // does not lie right of x1 it moves one step in. E.g. step 10 and left edge 25 start at 20 and
  // move to 30. There are width / step lines.
  int first = PictureToViewX((wa.Left / step) * step);
  if (first <= x1) first += Round(step * z);
  std::vector<int> lines;
  const int count = (wa.Right - wa.Left) / step;
  for (int i = 0; i < count; ++i) lines.push_back(first + Round(z * i * step));
  return lines;
}

std::vector<int> TZoomView::GridRows(int y1) const {
  const TRect& wa = State.WorkArea;
  const int step = std::max(1, GridStepY);
  const double z = State.ZoomFactor;
  int first = PictureToViewY((wa.Top / step) * step);
  if (first <= y1) first += Round(step * z);
  std::vector<int> lines;
  const int count = (wa.Bottom - wa.Top) / step;
  for (int i = 0; i < count; ++i) lines.push_back(first + Round(z * i * step));
  return lines;
}

TWorkAreaReadouts TZoomView::WorkAreaReadouts() const {
  const TRect& wa = State.WorkArea;
  const int W = PictureWidth(), H = PictureHeight();
  const auto s = [](int v) { return std::to_string(v); };
  TWorkAreaReadouts r;
  // Right and bottom margins count from the exclusive edge, while the Right and Bottom readouts
  // show the last pixel inside the area.
  r.Margins = " Margins: L=" + s(wa.Left) + " R=" + s(W - wa.Right) + " T=" + s(wa.Top) + " B=" + s(H - wa.Bottom);
  r.Left = "Left: " + s(wa.Left);
  r.Right = "Right: " + s(wa.Right - 1);
  r.Top = "Top: " + s(wa.Top);
  r.Bottom = "Bottom: " + s(wa.Bottom - 1);
  r.Size = "Work Area = " + s(wa.Right - wa.Left) + " x " + s(wa.Bottom - wa.Top);
  return r;
}

void TZoomView::DrawWorkAreaFrame(TCanvas& canvas) {
  const TRect& wa = State.WorkArea;
  const int W = PictureWidth(), H = PictureHeight();
  // The frame is hidden only with no grid, no guides, a tool other than 1, and an area covering
  // the whole picture (right and bottom up to one pixel short).
  const bool hidden = !ShowGrid && !ShowGuides && State.CurrentTool != 1 && wa.Left <= 0 && wa.Top <= 0 &&
                      wa.Right >= W - 1 && wa.Bottom >= H - 1;
  if (!hidden) {
    const int pw = OverlayPenWidth();
    OverlayPen(canvas, GuideColor, pw, psSolid);
    const int x1 = PictureToViewX(wa.Left), y1 = PictureToViewY(wa.Top);
    // The right and bottom edges are pulled in by the pen width so that a wide pen stays inside
    // the area.
    const int x2 = PictureToViewX(wa.Right) - pw, y2 = PictureToViewY(wa.Bottom) - pw;
    canvas.Rectangle(x1, y1, x2, y2);
    if (ShowGuides) {
      Line(canvas, x1, y1, x2, y2);
      Line(canvas, x2, y1, x1, y2);
    }
    if (ShowGuides || ShowGrid) {
      const int m = GridArm(), t = GuideTick();
      const std::vector<int> cols = GridColumns(x1), rows = GridRows(y1);
      // Edge ticks are drawn only when the guides show without the grid; the grid draws a cross at
      // each intersection instead.
      if (ShowGuides && !ShowGrid) {
        for (int c : cols) {
          if (c >= x2) continue;
          Line(canvas, c, y1, c, y1 + t);
          Line(canvas, c, y2, c, y2 - t);
        }
        for (int r : rows) {
          if (r >= y2) continue;
          Line(canvas, x1, r, x1 + t, r);
          Line(canvas, x2, r, x2 - t, r);
        }
      }
      if (ShowGrid) {
        for (int c : cols) {
          if (c > x2 - m) continue;
          for (int r : rows) {
            if (r > y2 - m) continue;
            // Each cross is cut one pixel inside the frame on every side.
            Line(canvas, c, std::max(y1 + 1, r - m), c, std::min(y2 - 1, r + m));
            Line(canvas, std::max(x1 + 1, c - m), r, std::min(x2 - 1, c + m), r);
          }
        }
      }
    }
    // Copy mode, width 1 and a solid brush are restored so later drawing on this canvas is not
    // affected.
    canvas.Pen.Mode = pmCopy;
    canvas.Pen.Width = 1;
    canvas.Brush.Style = bsSolid;
  }
  // The readouts are sent even when the frame is hidden.
  if (View) View->WorkAreaReadoutsChanged(WorkAreaReadouts());
}

void TZoomView::DrawGuideCross(int x, int y, bool showFirst) {
  if (!ShowGuides) return;
  // With showFirst, the clean view is copied back first, which removes any earlier cross before
  // the new one is drawn.
  if (showFirst) {
    ShowViewBitmap();
    if (!ShownBitmap.Empty()) DrawLayerFrames(ShownBitmap.Canvas(), false);
  }
  if (ShownBitmap.Empty()) return;
  TCanvas& canvas = ShownBitmap.Canvas();
  OverlayPen(canvas, GuideColor, OverlayPenWidth(), psSolid);
  Line(canvas, x, 0, x, ShownBitmap.Height());
  Line(canvas, 0, y, ShownBitmap.Width(), y);
  canvas.Pen.Mode = pmCopy;
  canvas.Brush.Style = bsSolid;
  if (View) View->ViewShown(ShownBitmap);
}

void TZoomView::DrawLayerFrames(TCanvas& canvas, bool copyViewFirst) {
  if (!State.ProjectLoaded || !State.HasLayers()) return;
  // With copyViewFirst, the frames go over a fresh copy of the view rather than over what the
  // canvas already shows.
  if (copyViewFirst && State.ViewBitmap) canvas.Draw(0, 0, *State.ViewBitmap);
  if (State.CurrentImageLayer > 0 && State.CurrentImageLayer <= State.ImageLayerCount) DrawImageLayerFrame(canvas);
  if (State.TextLayerCount > 0 && View && View->TextPageShown()) DrawTextLayerFrame(canvas);
}

void TZoomView::DrawImageLayerFrame(TCanvas& canvas) {
  const int n = State.CurrentImageLayer;
  if (!ValidImageLayerSlot(n)) return;
  const TImageLayerInfo& layer = State.ImageLayers[size_t(n)];
  const int hp = HalfPixel();
  OverlayPen(canvas, RGB(230, 230, 0), 1, psDash);
  canvas.Rectangle(PictureToViewX(layer.X) - hp, PictureToViewY(layer.Y) - hp,
                   PictureToViewX(layer.X + layer.Width) - hp, PictureToViewY(layer.Y + layer.Height) - hp);
  canvas.Pen.Style = psSolid;
  if (State.CurrentTool == 2) {
    // The handle radius is in picture pixels, 4 / zoom kept between 1 and 10. At 200 % this is 2,
    // 4 view pixels; at 25 % it is capped at 10, 2.5 view pixels.
    const int r = std::min(std::max(Round(4 / State.ZoomFactor), 1), 10);
    const int X = layer.X, Y = layer.Y, W = layer.Width, H = layer.Height;
    // The handles sit on the corners and edge midpoints, using the last pixel inside the layer on
    // the right and bottom.
    const TPoint handles[8] = {{X, Y},
                               {X + W / 2, Y},
                               {X + W - 1, Y},
                               {X, Y + H / 2},
                               {X + W - 1, Y + H / 2},
                               {X, Y + H - 1},
                               {X + W / 2, Y + H - 1},
                               {X + W - 1, Y + H - 1}};
    for (const TPoint& p : handles)
      canvas.Ellipse(PictureToViewX(p.X - r), PictureToViewY(p.Y - r), PictureToViewX(p.X + r),
                     PictureToViewY(p.Y + r));
  }
  canvas.Pen.Mode = pmCopy;
  canvas.Brush.Style = bsSolid;
}

void TZoomView::DrawTextLayerFrame(TCanvas& canvas) {
  const int t = State.CurrentTextLayer;
  if (!ValidTextLayerSlot(t) || t > State.TextLayerCount) return;
  const TTextLayerInfo& text = State.TextLayers[size_t(t)];
  // The frame size is kept in MovingTextWidth and MovingTextHeight. It comes from MeasureTextFrame
  // when that is set, otherwise from the stored box.
  const TPoint size = MeasureTextFrame ? MeasureTextFrame(text) : TPoint{text.BoxWidth, text.BoxHeight};
  MovingTextWidth = size.X;
  MovingTextHeight = size.Y;
  OverlayPen(canvas, TColor(255), 1, psDot);
  // The +1 takes in the last column and row of the box.
  canvas.Rectangle(PictureToViewX(text.X), PictureToViewY(text.Y), PictureToViewX(text.X + size.X) + 1,
                   PictureToViewY(text.Y + size.Y) + 1);
  canvas.Pen.Style = psSolid;
  canvas.Pen.Mode = pmCopy;
  canvas.Brush.Style = bsSolid;
}

void TZoomView::BuildLayerHitMap() {
  const int vw = State.ViewBitmap ? State.ViewBitmap->Width() : 0;
  const int vh = State.ViewBitmap ? State.ViewBitmap->Height() : 0;
  HitMapWidth = vw;
  HitMapHeight = vh;
  // The map is resized and zeroed even for an empty view, so HitLayer never reads old entries.
  LayerHitMap.assign(size_t(vw) * size_t(2 * vh), 0);
  if (vw == 0 || vh == 0) return;
  // The picture coordinate of each view column and row is worked out once and reused for every
  // pixel.
  std::vector<int> px(static_cast<size_t>(vw)), py(static_cast<size_t>(vh));
  for (int x = 0; x < vw; ++x) px[size_t(x)] = ViewToPictureX(x);
  for (int y = 0; y < vh; ++y) py[size_t(y)] = ViewToPictureY(y);
  // The counts are capped at the slot counts so the loops stay inside the layer arrays.
  const int texts = std::min<int>(State.TextLayerCount, kTextLayerSlots);
  const int images = std::min<int>(State.ImageLayerCount, kImageLayerSlots);
  for (int x = 0; x < vw; ++x) {
    uint8_t* column = LayerHitMap.data() + size_t(x) * size_t(2 * vh);
    const int X = px[size_t(x)];
    for (int y = 0; y < vh; ++y) {
      const int Y = py[size_t(y)];
      int hit = 0, isText = 0;
      // Text layers are tried first, highest number first, so a text box wins over an image layer
      // and the top-most layer wins in each group. The first hit ends the search.
      for (int t = texts; t >= 1 && !hit; --t) {
        const TTextLayerInfo& l = State.TextLayers[size_t(t)];
        if (l.Visible && l.BoxWidth > 0 && l.BoxHeight > 0 && X >= l.X && X < l.X + l.BoxWidth && Y >= l.Y &&
            Y < l.Y + l.BoxHeight) {
          hit = t;
          isText = 1;
        }
      }
      for (int n = images; n >= 1 && !hit; --n) {
        const TImageLayerInfo& l = State.ImageLayers[size_t(n)];
        if (l.Visible && l.Width > 0 && l.Height > 0 && X >= l.X && X < l.X + l.Width && Y >= l.Y &&
            Y < l.Y + l.Height)
          hit = n;
      }
      column[2 * y] = uint8_t(hit);
      column[2 * y + 1] = uint8_t(isText);
    }
  }
}

void TZoomView::BuildSelectionOutline() {
  SelectionOutline.clear();
  const int vw = State.ViewBitmap ? State.ViewBitmap->Width() : 0;
  const int vh = State.ViewBitmap ? State.ViewBitmap->Height() : 0;
  const int W = PictureWidth(), H = PictureHeight();
  const tmaskarray& mask = State.SelectionMask;
  const int left = std::max(ViewRect.Left, 0), right = std::min(ViewRect.Right, vw - 1);
  const int top = std::max(ViewRect.Top, 0), bottom = std::min(ViewRect.Bottom, vh - 1);
  // The view rectangle is clipped to the bitmap; with nothing left, the outline stays empty.
  if (right < left || bottom < top) return;
  const int cw = right - left + 1, ch = bottom - top + 1;
  std::vector<uint8_t> cells(size_t(cw) * size_t(ch), 0);
  const auto cell = [&](int x, int y) -> uint8_t& { return cells[size_t(y - top) * size_t(cw) + size_t(x - left)]; };
  std::vector<int> px(static_cast<size_t>(cw));
  for (int x = left; x <= right; ++x) px[size_t(x - left)] = ViewToPictureX(x);
  for (int y = top; y <= bottom; ++y) {
    const int Y = ViewToPictureY(y);
    if (Y < 0 || Y >= H || Y >= mask.Height()) continue;
    for (int x = left; x <= right; ++x) {
      const int X = px[size_t(x - left)];
      // A cell is 1 where the mask is set. Cells outside the picture or the mask stay 0.
      if (X >= 0 && X < W && X < mask.Width()) cell(x, y) = mask[X][Y] ? 1 : 0;
    }
  }
  SelectionOutline.reserve(1000);
  const auto add = [&](int x, int y) {
    // The outline grows in blocks of a thousand points rather than one at a time.
    if (SelectionOutline.size() == SelectionOutline.capacity()) SelectionOutline.reserve(SelectionOutline.size() + 1000);
    SelectionOutline.push_back(TPoint{x, y});
  };
  // An inner selected cell is part of the outline when any of its four neighbours is unselected.
  // The border rows and columns are handled below, since some of their neighbours fall outside the
  // grid.
  for (int y = top + 1; y < bottom; ++y)
    for (int x = left + 1; x < right; ++x)
      if (cell(x, y) && (!cell(x, y - 1) || !cell(x, y + 1) || !cell(x - 1, y) || !cell(x + 1, y))) add(x, y);
  const double z = State.ZoomFactor;
  // The top row is outlined only when it is the picture's own top, either with no vertical
  // scrolling or scrolled to 0 or above. Otherwise the selection goes on above the view.
  if (!VertScrolling || State.ScrollY <= 0)
    for (int x = left; x <= right; ++x)
      if (cell(x, top)) add(x, top);
  // The bottom row is outlined only when the view reaches the picture's bottom; the left and right
  // columns below follow the same rule.
  if (!VertScrolling || Round(vh / z) + State.ScrollY >= H)
    for (int x = left; x <= right; ++x)
      if (cell(x, bottom)) add(x, bottom);
  if (!HorzScrolling || State.ScrollX <= 0)
    for (int y = top; y <= bottom; ++y)
      if (cell(left, y)) add(left, y);
  if (!HorzScrolling || Round(vw / z) + State.ScrollX >= W)
    for (int y = top; y <= bottom; ++y)
      if (cell(right, y)) add(right, y);
  // The spare capacity is given back once the outline is complete.
  SelectionOutline.shrink_to_fit();
}

// --- Scrolling and rulers ------------------------------------------------------------------

bool TZoomView::Scroll(bool horizontal, TScrollCode code, int position, TBitmap& source) {
  const int32_t current = horizontal ? State.ScrollX : State.ScrollY;
  const int step = horizontal ? HorzBar.SmallStep : VertBar.SmallStep;
  bool redraw = true;
  // While the thumb is dragged, a redraw happens only after a move of more than 1.5 small steps.
  // With a step of 20, a drag from 0 to 25 neither redraws nor stores the new position.
  if (code == TScrollCode::Track) redraw = std::abs(double(position) - current) > 1.5 * step;
  if (redraw) {
    (horizontal ? State.ScrollX : State.ScrollY) = position;
    DrawView(false, source, false);
  }
  // Pending events are handled during a drag so the view keeps up with the thumb.
  if (code == TScrollCode::Track) ProcessMessages();
  UpdateRulers();
  return redraw;
}

void TZoomView::SetRulerUnit(TRulerUnit unit) {
  RulerUnit = unit;
  UpdateRulers();
}

TRulerScale TZoomView::RulerScale(bool horizontal) const {
  const double z = State.ZoomFactor > 0 ? State.ZoomFactor : 1;
  const double unit = horizontal ? RulerUnitX : RulerUnitY;
  // The base label spacing is 50 screen pixels for pixels, 60 for millimetres and 20 for the other
  // units.
  const double b = RulerUnit == TRulerUnit::Pixels ? 50 : RulerUnit == TRulerUnit::Mm ? 60 : 20;
  TRulerScale s;
  s.DotPerUnit = z / unit;
  // n is the base spacing in ruler units, made even so that the minor ticks fall halfway between
  // labels. Pixels at z 2: 25 becomes 26, with ticks every 13.
  int n = std::max(1, Round(b / z * unit));
  if (n % 2 != 0) ++n;
  s.LabelFreq = n;
  s.Frequency = std::max(1, Round(n / 2.0));
  const int scroll = horizontal ? State.ScrollX : State.ScrollY;
  const int offset = horizontal ? ViewOffsetX : ViewOffsetY;
  // ViewPos is the unit at the ruler's start: the scroll position less the view offset turned into
  // picture pixels.
  s.ViewPos = scroll * unit - unit * (offset / z);
  return s;
}

void TZoomView::UpdateRulers() {
  // The units follow the present picture's resolution (a dpi of 0 counts as 1).
  const double dx = std::max(1, int(State.PictureDPI.X)), dy = std::max(1, int(State.PictureDPI.Y));
  switch (RulerUnit) {
    case TRulerUnit::Pixels: RulerUnitX = RulerUnitY = 1; break;
    // Units are per picture pixel: at 300 dpi an inch unit is 1/300 and a cm unit is 2.54/300.
    case TRulerUnit::Inch: RulerUnitX = 1 / dx, RulerUnitY = 1 / dy; break;
    case TRulerUnit::Cm: RulerUnitX = 2.54 / dx, RulerUnitY = 2.54 / dy; break;
    case TRulerUnit::Mm: RulerUnitX = 25.4 / dx, RulerUnitY = 25.4 / dy; break;
  }
  if (View) View->RulersChanged(RulerScale(true), RulerScale(false));
}

std::string TZoomView::RulerLabel(const char* prefix, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  // The number is cut to six characters; 2.54/300 (0.008466...) shows as 0.0084.
  return std::string(prefix) + std::string(text).substr(0, 6);
}

void TZoomView::ShowCursorPosition(int x, int y) {
  if (!View) return;
  // The position is reported in ruler units, both as text and as numbers.
  const double rx = x * RulerUnitX, ry = y * RulerUnitY;
  View->CursorPositionShown(RulerLabel(" X: ", rx), RulerLabel(" Y: ", ry), rx, ry);
}

// --- Widgets ---------------------------------------------------------------------------------

TViewCanvas::TViewCanvas(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::CrossCursor);
  // paintEvent draws the whole image, and the canvas is hidden when there is none, so Qt need not
  // clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TViewCanvas::ShowBitmap(const TBitmap& bitmap) {
  image_ = BitmapToQImage(bitmap);
  resize(image_.size());
  // Without a picture the canvas is not there at all: the panel shows through.
  setVisible(!image_.isNull());
  update();
}

void TViewCanvas::ShowRect(const TBitmap& bitmap, const TRect& r) {
  // A partial copy is possible only when the stored image and the bitmap have the same size and
  // both are 24-bit BGR; anything else converts the whole bitmap.
  if (image_.isNull() || image_.width() != bitmap.Width() || image_.height() != bitmap.Height() ||
      image_.format() != QImage::Format_BGR888 || bitmap.PixelFormat() != pf24bit) {
    ShowBitmap(bitmap);
    return;
  }
  const TRect c = IntersectRect(r, TRect{0, 0, bitmap.Width(), bitmap.Height()});
  if (c.IsEmpty()) return;
  for (int y = c.Top; y < c.Bottom; ++y)
    std::memcpy(image_.scanLine(y) + size_t(c.Left) * 3, bitmap.ScanLine(y) + size_t(c.Left) * 3, size_t(c.Width()) * 3);
  update(QRect(c.Left, c.Top, c.Width(), c.Height()));
}

void TViewCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!image_.isNull()) p.drawImage(0, 0, image_);
}

TRulerBox::TRulerBox(Qt::Orientation orientation, QWidget* parent) : QWidget(parent), orientation_(orientation) {}

void TRulerBox::SetScale(const TRulerScale& scale) {
  DotPerUnit = scale.DotPerUnit;
  // Both spacings are at least 1, which keeps the paint loop advancing and the modulo away from
  // zero.
  LabelFreq = std::max(1, scale.LabelFreq);
  Frequency = std::max(1, scale.Frequency);
  ViewPos = scale.ViewPos;
  update();
}

void TRulerBox::SetGripPosition(double units) {
  grip_ = units;
  update();
}

QSize TRulerBox::sizeHint() const {
  // Room for the labels: a line of text across, and four digits with a sign
  // on the vertical ruler.
  const int across = fontMetrics().height() + 8;
  const int down = fontMetrics().horizontalAdvance("-8888") + 6;
  return orientation_ == Qt::Horizontal ? QSize(100, across) : QSize(down, 100);
}

void TRulerBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().windowText().color());
  const bool horz = orientation_ == Qt::Horizontal;
  const int length = horz ? width() : height();
  const int depth = horz ? height() : width();
  // Without a scale, only the background is painted and no grip line is drawn.
  if (DotPerUnit <= 0) return;
  const auto at = [&](double unit) { return int(std::lround((unit - ViewPos) * DotPerUnit)); };
  // Ticks start at the multiple of Frequency at or before ViewPos; ticks that land left of or
  // above the ruler are skipped.
  const long first = long(std::floor(ViewPos / Frequency)) * Frequency;
  for (long u = first; at(double(u)) <= length; u += Frequency) {
    const int pos = at(double(u));
    if (pos < 0) continue;
    // Labelled ticks fall on multiples of LabelFreq and reach half the ruler's depth; the others
    // reach a quarter.
    const bool label = u % LabelFreq == 0;
    const int tick = label ? depth / 2 : depth / 4;
    if (horz) {
      p.drawLine(pos, depth - tick, pos, depth - 1);
      if (label) p.drawText(pos + 2, fontMetrics().ascent() + 1, QString::number(u));
    } else {
      p.drawLine(depth - tick, pos, depth - 1, pos);
      if (label) p.drawText(1, pos + fontMetrics().ascent() + 1, QString::number(u));
    }
  }
  // The grip is drawn last, as a red line across the ruler at its unit position.
  const int g = at(grip_);
  p.setPen(Qt::red);
  if (horz) {
    p.drawLine(g, 0, g, depth);
  } else {
    p.drawLine(0, g, depth, g);
  }
}
