// Lines, arrows, polygons and ellipses of the drawing tools, drawn with the
// canvas's pen and brush: Wu lines covered by the canvas's own line, smooth
// lines and outlines through the antialiased drawing component, and filled
// heads and insides through the canvas's plain polygon and ellipse.
#include "pixel/lines_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"
#include "pixel/smooth_line.h"

using namespace pixel;

namespace {

// Single pixels of a canvas's bitmap as colours, straight from the rows for
// 24- and 32-bit pictures. Pixels outside are neither read nor written.
class PixelPen {
 public:
  explicit PixelPen(TCanvas& canvas)
      : bmp_(canvas.Bitmap()), bpp_(ColorBytesPerPixel(bmp_)), color_(canvas.Pen.Color) {}
  ~PixelPen() { bmp_.Changed(); }

  int64_t Width() const { return bmp_.Width(); }
  int64_t Height() const { return bmp_.Height(); }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < bmp_.Width() && y < bmp_.Height(); }

  void Set(int64_t x, int64_t y) {
    if (Inside(x, y)) Put(int(x), int(y), color_);
  }

  // The pixel becomes (keep x existing + (255 - keep) x pen) div 255 per channel.
  void Weigh(int64_t x, int64_t y, int keep) {
    if (!Inside(x, y)) return;
    const TColor old = Get(int(x), int(y));
    const auto mix = [&](int e, int c) { return uint8_t((keep * e + (255 - keep) * c) / 255); };
    Put(int(x), int(y),
        RGB(mix(GetRValue(old), GetRValue(color_)), mix(GetGValue(old), GetGValue(color_)),
            mix(GetBValue(old), GetBValue(color_))));
  }

 private:
  TColor Get(int x, int y) const {
    if (bpp_ == 0) return bmp_.GetPixel(x, y);
    const uint8_t* p = bmp_.ScanLine(y) + size_t(x) * bpp_;
    return RGB(p[2], p[1], p[0]);
  }
  void Put(int x, int y, TColor c) {
    if (bpp_ == 0) {
      bmp_.SetPixel(x, y, c);
      return;
    }
    uint8_t* p = bmp_.ScanLine(y) + size_t(x) * bpp_;
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
    if (bpp_ == 4) p[3] = 0;  // a primitive makes the pixels it touches opaque
  }

  TBitmap& bmp_;
  int bpp_;
  TColor color_;
};

// Wu's 16-bit error accumulator after k steps of adj: it grows by adj
// modulo 65536 per step, and the minor coordinate moves once per wrap. A
// step of 0 (a line over 65536 times longer than it is wide) never wraps,
// so the line stays in its column or row rather than moving every step.
struct Accumulator {
  int64_t adj;
  int Weight(int64_t k) const { return int(((k * adj) & 0xFFFF) >> 8); }
  int64_t Wraps(int64_t k) const { return (k * adj) >> 16; }
};

// The steps k of [first, last] whose coordinate start + sign x k lies in
// [lo, hi]: only those can touch the picture.
std::pair<int64_t, int64_t> StepsInside(int64_t start, int sign, int64_t lo, int64_t hi, int64_t first,
                                        int64_t last) {
  int64_t a = sign > 0 ? lo - start : start - hi, b = sign > 0 ? hi - start : start - lo;
  return {std::max(first, a), std::min(last, b)};
}

// The antialiased drawing component set up from a canvas's pen and brush,
// with the picture in page 1.
void SetUpSmoothLn(TSmoothLn& s, TBitmap& picture) {
  const TCanvas& c = picture.Canvas();
  s.Pen = c.Pen;
  s.Brush = c.Brush;
  s.SetPage(1);
  s.ImportBitmap(picture);
}

}  // namespace

void DrawAntialiasedLine(TCanvas& canvas, int ix0, int iy0, int ix1, int iy1) {
  PixelPen pen(canvas);
  int64_t x0 = ix0, y0 = iy0, x1 = ix1, y1 = iy1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  pen.Set(x0, y0);
  const int64_t dx = x1 - x0, dy = y1 - y0, adx = dx < 0 ? -dx : dx;
  const int s = dx < 0 ? -1 : 1;
  const int64_t W = pen.Width(), H = pen.Height();
  if (dy == 0 || adx == dy) {  // horizontal or an exact diagonal
    const auto [a, b] = StepsInside(x0, s, 0, W - 1, 1, adx);
    for (int64_t i = a; i <= b; ++i) pen.Set(x0 + s * i, dy == 0 ? y0 : y0 + i);
  } else if (dx == 0) {
    const auto [a, b] = StepsInside(y0, 1, 0, H - 1, 1, dy);
    for (int64_t i = a; i <= b; ++i) pen.Set(x0, y0 + i);
  } else if (adx < dy) {
    // A row per step; the column moves when the accumulator wraps.
    const Accumulator acc{(adx << 16) / dy};
    const auto [a, b] = StepsInside(y0, 1, 0, H - 1, 1, dy - 1);
    for (int64_t k = a; k <= b; ++k) {
      const int64_t x = x0 + s * acc.Wraps(k), y = y0 + k;
      const int wt = acc.Weight(k);
      pen.Weigh(x, y, wt);
      pen.Weigh(x + s, y, 255 - wt);
    }
  } else {
    // A column per step; the row moves when the accumulator wraps.
    const Accumulator acc{(dy << 16) / adx};
    const auto [a, b] = StepsInside(x0, s, 0, W - 1, 1, adx - 1);
    for (int64_t k = a; k <= b; ++k) {
      const int64_t x = x0 + s * k, y = y0 + acc.Wraps(k);
      const int wt = acc.Weight(k);
      pen.Weigh(x, y, wt);
      pen.Weigh(x, y + 1, 255 - wt);
    }
  }
  pen.Set(x1, y1);
}

void DrawAntialiasedThickLine(int width, TCanvas& canvas, int ix0, int iy0, int ix1, int iy1) {
  PixelPen pen(canvas);
  const int64_t w = width, e = w / 2;
  int64_t x0 = ix0, y0 = iy0, x1 = ix1, y1 = iy1;
  // A slanted line that runs more across than down moves right and up.
  if (x0 != x1 && y0 != y1 && std::llabs(x1 - x0) >= std::llabs(y1 - y0)) {
    x0 += e, x1 += e;
    y0 -= e, y1 -= e;
  }
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int64_t dx = x1 - x0, dy = y1 - y0, adx = dx < 0 ? -dx : dx;
  const int s = dx < 0 ? -1 : 1;
  const int64_t W = pen.Width(), H = pen.Height();
  // Pixels [from, to] of one row or column, clipped to the picture.
  const auto row = [&](int64_t y, int64_t from, int64_t to) {
    if (y < 0 || y >= H) return;
    for (int64_t x = std::max<int64_t>(from, 0); x <= std::min(to, W - 1); ++x) pen.Set(x, y);
  };
  const auto column = [&](int64_t x, int64_t from, int64_t to) {
    if (x < 0 || x >= W) return;
    for (int64_t y = std::max<int64_t>(from, 0); y <= std::min(to, H - 1); ++y) pen.Set(x, y);
  };
  if (dy == 0) {
    const auto [a, b] = StepsInside(x0, s, 0, W - 1, 1, adx);
    for (int64_t i = a; i <= b; ++i) column(x0 + s * i, y0 - e, y0 + e);
    return;
  }
  if (dx == 0) {
    const auto [a, b] = StepsInside(y0, 1, 0, H - 1, 1, dy);
    for (int64_t i = a; i <= b; ++i) row(y0 + i, x0 - e, x0 + e);
    return;
  }
  if (adx < dy) {
    // Rows: a faded pixel at the line's column, w pixels of colour beyond
    // it in the direction of travel, the complementary faded pixel.
    if (s > 0)
      row(y0, x0 - e, x0 - e + w);
    else
      row(y0, x0 + e - w, x0 + e);
    const Accumulator acc{(adx << 16) / dy};
    const auto [a, b] = StepsInside(y0, 1, 0, H - 1, 1, dy);
    for (int64_t k = a; k <= b; ++k) {
      const int64_t y = y0 + k, edge = x0 + s * acc.Wraps(k);  // the line's column
      const int wt = acc.Weight(k);
      pen.Weigh(edge, y, wt);
      if (s > 0)
        row(y, edge + 1, edge + w);
      else
        row(y, edge - w, edge - 1);
      pen.Weigh(edge + s * (w + 1), y, 255 - wt);
    }
  } else {
    // Columns: a faded pixel, w pixels of colour below it, the complement.
    column(x0 - e, y0, y0 + w);
    const Accumulator acc{(dy << 16) / adx};
    const auto [a, b] = StepsInside(x0, s, 0, W - 1, 1, adx);
    for (int64_t k = a; k <= b; ++k) {
      const int64_t x = x0 + s * k, y = y0 + acc.Wraps(k);
      const int wt = acc.Weight(k);
      pen.Weigh(x, y, wt);
      column(x, y + 1, y + w);
      pen.Weigh(x, y + w + 1, 255 - wt);
    }
  }
}

void Tmypix::DrawLine(TBitmap& picture, int x0, int y0, int x1, int y1) {
  TCanvas& canvas = picture.Canvas();
  canvas.MoveTo(x0, y0);
  const int w = canvas.Pen.Width;
  // The antialiased part has an even width; the canvas line covers it.
  const int band = (w % 2 != 0) ? std::max(w - 1, 0) : w;
  if (band < 2)
    DrawAntialiasedLine(canvas, x0, y0, x1, y1);
  else
    DrawAntialiasedThickLine(band, canvas, x0, y0, x1, y1);
  if (w > 0) {
    canvas.MoveTo(x0, y0);
    canvas.LineTo(x1, y1);
  }
  canvas.MoveTo(x1, y1);
}

void Tmypix::DrawSmoothLine(TBitmap& picture, int x0, int y0, int x1, int y1) {
  TSmoothLn s;
  SetUpSmoothLn(s, picture);
  s.MoveTo(x0, y0);
  s.SmoothLineTo(x1, y1);
  s.Spot(x1, y1);
  s.ExportDraw(picture.Canvas(), 0, 0);
}

int Tmypix::ArrowHeadSize(TBitmap& picture) {
  return std::max(3, (picture.Width() + picture.Height()) / 300 + Round(picture.Canvas().Pen.Width * 1.25));
}

bool Tmypix::OrientedPolygonPoints(std::vector<TPoint>& points, int count, TPoint centre, double radius, TPoint tail,
                                   TPoint tip) {
  if (count <= 2 || radius == 0) return false;
  points.assign(size_t(count), tail);
  if (tip == tail) return false;
  // The direction from tail to tip, measured from the downward y axis toward +x.
  const double dx = double(tip.X) - tail.X, dy = double(tip.Y) - tail.Y;
  double a0 = std::acos(dy / std::sqrt(dx * dx + dy * dy));
  if (tip.X < tail.X) a0 = -a0;
  const float step = float(2 * std::numbers::pi / count);
  for (int i = 0; i < count; ++i) {
    const double a = a0 + i * double(step);
    // The offsets are rounded on their own, then added to the centre.
    const auto at = [](int c, double offset) {
      return int(std::clamp<int64_t>(int64_t(c) + RoundClamped(offset, INT32_MIN, INT32_MAX), INT32_MIN, INT32_MAX));
    };
    points[size_t(i)] = {at(centre.X, radius * std::sin(a)), at(centre.Y, radius * std::cos(a))};
  }
  return true;
}

bool Tmypix::ArrowHeadPoints(std::vector<TPoint>& points, TBitmap& picture, int x0, int y0, int x1, int y1) {
  return OrientedPolygonPoints(points, 3, {x1, y1}, ArrowHeadSize(picture), {x0, y0}, {x1, y1});
}

namespace {

// The head of an arrow: a triangle in the brush colour with a one-pixel
// outline (the brush stays solid afterwards).
template <class DrawHead>
void ArrowHead(Tmypix& pix, TBitmap& picture, int x0, int y0, int x1, int y1, DrawHead&& draw) {
  std::vector<TPoint> head;
  if (!pix.ArrowHeadPoints(head, picture, x0, y0, x1, y1)) return;
  TCanvas& c = picture.Canvas();
  const int width = c.Pen.Width;
  c.Pen.Width = 1;
  c.Brush.Style = bsSolid;
  draw(head);
  c.Pen.Width = width;
}

}  // namespace

void Tmypix::DrawArrow(TBitmap& picture, int x0, int y0, int x1, int y1) {
  TCanvas& c = picture.Canvas();
  c.MoveTo(x0, y0);
  c.LineTo(x1, y1);
  ArrowHead(*this, picture, x0, y0, x1, y1, [&](const std::vector<TPoint>& head) { c.Polygon(head); });
}

void Tmypix::DrawThickArrow(TBitmap& picture, int x0, int y0, int x1, int y1) {
  DrawLine(picture, x0, y0, x1, y1);
  ArrowHead(*this, picture, x0, y0, x1, y1, [&](const std::vector<TPoint>& head) { DrawPolygon(picture, head); });
}

void Tmypix::DrawSmoothArrow(TBitmap& picture, int x0, int y0, int x1, int y1) {
  DrawSmoothLine(picture, x0, y0, x1, y1);
  ArrowHead(*this, picture, x0, y0, x1, y1, [&](const std::vector<TPoint>& head) { DrawPolygon(picture, head); });
}

void Tmypix::DrawPolygon(TBitmap& picture, const std::vector<TPoint>& points) {
  if (points.empty()) return;
  TCanvas& c = picture.Canvas();
  const size_t n = points.size();
  if (c.Pen.Width > 1) {
    TSmoothLn s;
    SetUpSmoothLn(s, picture);
    s.MoveTo(points[0].X, points[0].Y);
    for (size_t i = 1; i < n; ++i) s.SmoothLineTo(points[i].X, points[i].Y);
    s.SmoothLineTo(points[0].X, points[0].Y);
    s.ExportDraw(c, 0, 0);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const TPoint &a = points[i], &b = points[(i + 1) % n];
      DrawLine(picture, a.X, a.Y, b.X, b.Y);
    }
  }
  if (c.Brush.Style != bsClear) {
    const int width = c.Pen.Width;
    c.Pen.Width = 0;
    c.Polygon(points);
    c.Pen.Width = width;
  }
}

namespace {

// One pass of the ellipse: the smooth outline, then (unless the brush is
// clear) the inside filled over the extent of what differs from the
// background colour, or up to the requested box where it leaves the picture.
void EllipsePass(Tmypix& pix, TBitmap& picture, TRect box, bool thick, TColor brushColor, TColor penColor,
                 TBrushStyle style, TColor outline, TColor background) {
  TCanvas& c = picture.Canvas();
  TSmoothLn s;
  // Width 2 for a thick pass or when the canvas's own brush is solid.
  s.Pen = {penColor, (thick || c.Brush.Style == bsSolid) ? 2 : 1, c.Pen.Style, c.Pen.Mode};
  s.Brush = {brushColor, style};
  s.SetPage(1);
  s.ImportBitmap(picture);
  s.SmoothEllipse(box.Left, box.Top, box.Right, box.Bottom);
  s.ExportDraw(c, 0, 0);
  if (style == bsClear) return;
  int l, t, r, b;
  pix.FindContentBounds(picture, background, l, t, r, b);
  if (box.Left < 0) l = box.Left;
  if (box.Top < 0) t = box.Top;
  if (box.Right >= picture.Width()) r = box.Right;
  if (box.Bottom >= picture.Height()) b = box.Bottom;
  if (l > r || t > b) return;  // nothing was drawn to fill inside
  // The canvas keeps the fill's brush and pen colour; DrawEllipse restores the pen width.
  c.Brush = {brushColor, style};
  c.Pen.Color = outline;
  c.Pen.Width = 0;
  c.Ellipse(l + 1, t + 1, r, b);
}

}  // namespace

void Tmypix::DrawEllipse(TBitmap& picture, int x1, int y1, int x2, int y2, TBrushStyle brushStyle, TColor outline,
                         TColor background) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  TCanvas& c = picture.Canvas();
  const int w = c.Pen.Width;
  const TRect box{x1, y1, x2, y2};
  // Corners moved by the pen width, held inside the integers.
  const auto at = [](int v, int64_t d) { return int(std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX)); };
  if (w <= 1) {
    EllipsePass(*this, picture, box, false, outline, outline, brushStyle, outline, background);
    c.Pen.Width = w;
    return;
  }
  // The outer disc in the outline colour, a plain disc in the background
  // colour inside it, and the smooth inner edge.
  EllipsePass(*this, picture, box, true, outline, outline, bsSolid, outline, background);
  const TRect inner{at(x1, w - 1), at(y1, w - 1), at(x2, 1 - int64_t(w)), at(y2, 1 - int64_t(w))};
  c.Brush = {background, bsSolid};
  c.Pen.Width = 0;
  c.Pen.Color = outline;
  c.Ellipse(inner);
  EllipsePass(*this, picture, {at(x1, w), at(y1, w), at(x2, -int64_t(w)), at(y2, -int64_t(w))}, true, background,
              outline, bsClear, outline, background);
  if (brushStyle != bsClear) {
    c.Brush = {outline, brushStyle};
    c.Pen.Width = 0;
    c.Pen.Color = outline;
    c.Ellipse(inner);
  }
  // Only the pen width is put back: the canvas keeps the last fill's brush and pen colour.
  c.Pen.Width = w;
}
