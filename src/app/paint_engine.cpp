#include "app/paint_engine.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "app/canvas_tools.h"

TPoint ConstrainWithShift(int tool, int handle, TPoint p, TPoint c, const TRect& wa) {
  const int dx = c.X - p.X, dy = c.Y - p.Y;
  const int m = std::max(std::abs(dx), std::abs(dy));
  if (tool == tcWorkArea && handle == 0) {
    const double w = wa.Right - wa.Left + 1, h = wa.Bottom - wa.Top + 1;
    if (m == std::abs(dx)) {
      const int s = Round(m * h / w);
      c.Y = c.Y > p.Y ? p.Y + s : p.Y - s;
    } else {
      const int s = Round(m * w / h);
      c.X = c.X > p.X ? p.X + s : p.X - s;
    }
    return c;
  }
  const bool box = (tool >= 13 && tool <= 15) || (tool >= 23 && tool <= 25);
  if (box) {
    if (m == std::abs(dx)) {
      c.Y = c.Y <= p.Y ? p.Y - m : p.Y + m;
    } else {
      c.X = c.X <= p.X ? p.X - m : p.X + m;
    }
  }
  const bool straight = tool == 11 || tool == 12 || tool == 16 || tool == 21 || tool == 22 || tool == 26;
  if (straight) {
    if (m == std::abs(dy)) {
      c.X = p.X;
    } else {
      c.Y = p.Y;
    }
  }
  return c;
}

int AutoScrollZone(double zoom) { return std::min(std::max(Round(20 / zoom), 8), 12); }

bool ToolAutoScrolls(int tool) {
  switch (tool) {
    case tcMoveLayer:
    case tcMoveSelection:
    case tcSelectByPainting:
    case tcFirstGeometricSelection:
    case tcPencil:
    case tcObjectStamp: return false;
    default: return true;
  }
}

std::vector<TPoint> WorkAreaOutline(const TRect& wa) {
  const int L = wa.Left, T = wa.Top, R = wa.Right - 1, B = wa.Bottom - 1;
  return {{L, T}, {R, T}, {R, B}, {L, B}, {L, T}};
}

std::vector<TPoint> WorkAreaRubberBand(int handle, TPoint p, TPoint c, TPoint k, const TRect& wa) {
  const int L = wa.Left, T = wa.Top, R = wa.Right - 1, B = wa.Bottom - 1;
  switch (handle) {
    case 1: return {p, {L, p.Y}, {L, c.Y}, {p.X, c.Y}, p};
    case 2: return {p, {R, p.Y}, {R, c.Y}, {p.X, c.Y}, p};
    case 3: return {p, {c.X, p.Y}, {c.X, T}, {p.X, T}, p};
    case 4: return {p, {c.X, p.Y}, {c.X, B}, {p.X, B}, p};
    case 9:
    case 10:
    case 11:
    case 12: return {p, {k.X, p.Y}, k, {p.X, k.Y}, p};
    case 13: {
      const int dx = c.X - p.X, dy = c.Y - p.Y;
      return {{L + dx, T + dy}, {R + dx, T + dy}, {R + dx, B + dy}, {L + dx, B + dy}, {L + dx, T + dy}};
    }
    default: return {p, {c.X, p.Y}, c, {p.X, c.Y}, p};
  }
}

TWorkAreaReadouts WorkAreaDragReadouts(int handle, TPoint p, TPoint c, TPoint k, const TRect& wa, int W, int H) {
  const auto s = [](int v) { return std::to_string(v); };
  TWorkAreaReadouts r;
  const auto margins = [&](int l, int rr, int t, int b) {
    r.Margins = " Margins: L=" + s(l) + " R=" + s(rr) + " T=" + s(t) + " B=" + s(b);
  };
  const auto size = [&](int w, int h) { r.Size = "Work Area = " + s(w) + " x " + s(h); };
  // A ratio-keeping corner drag reads like a new frame from the anchor to K.
  if (handle >= 9 && handle <= 12) {
    c = k;
    handle = 0;
  }
  const int x0 = std::min(p.X, c.X), x1 = std::max(p.X, c.X);
  const int y0 = std::min(p.Y, c.Y), y1 = std::max(p.Y, c.Y);
  switch (handle) {
    case 1:
    case 2:
      r.Top = "Top: " + s(y0);
      r.Bottom = "Bottom: " + s(y1);
      size(wa.Right - wa.Left, y1 - y0 + 1);
      margins(wa.Left, W - wa.Right, y0, H - y1 - 1);
      break;
    case 3:
    case 4:
      r.Left = "Left: " + s(x0);
      r.Right = "Right: " + s(x1);
      size(x1 - x0 + 1, wa.Bottom - wa.Top);
      margins(x0, W - x1 - 1, wa.Top, H - wa.Bottom);
      break;
    case 13: {
      const int dx = c.X - p.X, dy = c.Y - p.Y;
      r.Left = "Left: " + s(wa.Left + dx);
      r.Right = "Right: " + s(wa.Right + dx - 1);
      r.Top = "Top: " + s(wa.Top + dy);
      r.Bottom = "Bottom: " + s(wa.Bottom + dy - 1);
      size(wa.Right - wa.Left, wa.Bottom - wa.Top);
      margins(wa.Left + dx, W - wa.Right - dx, wa.Top + dy, H - wa.Bottom - dy);
      break;
    }
    default:
      r.Left = "Left: " + s(x0);
      r.Right = "Right: " + s(x1);
      r.Top = "Top: " + s(y0);
      r.Bottom = "Bottom: " + s(y1);
      size(x1 - x0 + 1, y1 - y0 + 1);
      margins(x0, W - x1 - 1, y0, H - y1 - 1);
      break;
  }
  return r;
}

void DrawInvertingOutline(TCanvas& canvas, const TZoomView& zoom, const std::vector<TPoint>& points) {
  if (points.size() < 2) return;
  std::vector<TPoint> view;
  view.reserve(points.size());
  for (const TPoint& p : points) view.push_back(TPoint{zoom.PictureToViewX(p.X), zoom.PictureToViewY(p.Y)});
  canvas.Pen.Mode = pmNot;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = zoom.OverlayPenWidth();
  canvas.Brush.Style = bsClear;
  canvas.Polyline(view);
  canvas.Pen.Mode = pmCopy;
  canvas.Pen.Width = 1;
  canvas.Brush.Style = bsSolid;
}

void TFreehandPath::Start(TPoint press) {
  buffer_.assign(size_t(kFreehandBufferStep), TPoint{0, 0});
  buffer_[0] = press;
  count_ = 0;
}

bool TFreehandPath::Add(TPoint c) {
  if (buffer_.empty()) Start(c);
  if (count_ >= int(buffer_.size()) - 5) {
    try {
      buffer_.resize(buffer_.size() + size_t(kFreehandBufferStep), TPoint{0, 0});
    } catch (const std::bad_alloc&) {
      // No room for more: the path stops taking points.
    }
  }
  if (count_ + 1 >= int(buffer_.size())) return false;
  if (count_ >= 2 && c == buffer_[size_t(count_ - 1)]) return false;
  ++count_;
  buffer_[size_t(count_)] = c;
  return true;
}

std::vector<TPoint> TFreehandPath::Points() const {
  if (buffer_.empty()) return {};
  return std::vector<TPoint>(buffer_.begin(), buffer_.begin() + count_ + 1);
}

void TFreehandPath::Clear() {
  std::vector<TPoint>().swap(buffer_);
  count_ = 0;
}

TRect PolygonBounds(const std::vector<TPoint>& points) {
  if (points.empty()) return TRect{0, 0, 0, 0};
  TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Right = std::max(r.Right, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}
