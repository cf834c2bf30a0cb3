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
// 24- and 32-bit pictures. Pixels outside read as white and are not written.
class PixelPen {
 public:
  explicit PixelPen(TCanvas& canvas)
      : bmp_(canvas.Bitmap()), bpp_(ColorBytesPerPixel(bmp_)), color_(canvas.Pen.Color) {}
  ~PixelPen() { bmp_.Changed(); }

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < bmp_.Width() && y < bmp_.Height(); }

  void Set(int x, int y) { Put(x, y, color_); }

  // The pixel becomes (keep x existing + (255 - keep) x pen) div 255 per channel.
  void Weigh(int x, int y, int keep) {
    if (!Inside(x, y)) return;
    const TColor old = Get(x, y);
    const auto mix = [&](int e, int c) { return uint8_t((keep * e + (255 - keep) * c) / 255); };
    Put(x, y, RGB(mix(GetRValue(old), GetRValue(color_)), mix(GetGValue(old), GetGValue(color_)),
                  mix(GetBValue(old), GetBValue(color_))));
  }

 private:
  TColor Get(int x, int y) const {
    if (bpp_ == 0) return bmp_.GetPixel(x, y);
    const uint8_t* p = bmp_.ScanLine(y) + size_t(x) * bpp_;
    return RGB(p[2], p[1], p[0]);
  }
  void Put(int x, int y, TColor c) {
    if (!Inside(x, y)) return;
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

// One step of the 16-bit error accumulator: true when it wrapped around.
inline bool Step(uint32_t& acc, uint32_t adj) {
  const uint32_t old = acc;
  acc = (acc + adj) & 0xFFFF;
  return acc <= old;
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

void DrawAntialiasedLine(TCanvas& canvas, int x0, int y0, int x1, int y1) {
  PixelPen pen(canvas);
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  pen.Set(x0, y0);
  const int dx = x1 - x0, dy = y1 - y0, s = dx < 0 ? -1 : 1, adx = std::abs(dx);
  if (dy == 0) {
    for (int i = 1; i <= adx; ++i) pen.Set(x0 + s * i, y0);
  } else if (dx == 0) {
    for (int i = 1; i <= dy; ++i) pen.Set(x0, y0 + i);
  } else if (adx == dy) {
    for (int i = 1; i <= dy; ++i) pen.Set(x0 + s * i, y0 + i);
  } else {
    uint32_t acc = 0;
    int x = x0, y = y0;
    if (adx < dy) {
      const uint32_t adj = uint32_t((int64_t(adx) << 16) / dy);
      for (int k = dy - 1; k > 0; --k) {
        if (Step(acc, adj)) x += s;
        ++y;
        const int wt = int(acc >> 8);
        pen.Weigh(x, y, wt);
        pen.Weigh(x + s, y, 255 - wt);
      }
    } else {
      const uint32_t adj = uint32_t((int64_t(dy) << 16) / adx);
      for (int k = adx - 1; k > 0; --k) {
        if (Step(acc, adj)) ++y;
        x += s;
        const int wt = int(acc >> 8);
        pen.Weigh(x, y, wt);
        pen.Weigh(x, y + 1, 255 - wt);
      }
    }
  }
  pen.Set(x1, y1);
}

void DrawAntialiasedThickLine(int width, TCanvas& canvas, int x0, int y0, int x1, int y1) {
  PixelPen pen(canvas);
  const int w = width, e = w / 2;
  // A slanted line that runs more across than down moves right and up.
  if (x0 != x1 && y0 != y1 && std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    x0 += e, x1 += e;
    y0 -= e, y1 -= e;
  }
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int dx = x1 - x0, dy = y1 - y0, s = dx < 0 ? -1 : 1, adx = std::abs(dx);
  if (dy == 0) {
    for (int i = 1; i <= adx; ++i)
      for (int y = y0 - e; y <= y0 + e; ++y) pen.Set(x0 + s * i, y);
    return;
  }
  if (dx == 0) {
    for (int i = 1; i <= dy; ++i)
      for (int x = x0 - e; x <= x0 + e; ++x) pen.Set(x, y0 + i);
    return;
  }
  uint32_t acc = 0;
  int x = x0, y = y0;
  if (adx < dy) {
    // Rows: a faded pixel, w pixels of colour in the direction of travel,
    // the complementary faded pixel.
    for (int k = 0; k <= w; ++k) pen.Set(x0 - s * e + s * k, y0);
    const uint32_t adj = uint32_t((int64_t(adx) << 16) / dy);
    for (int k = 0; k < dy; ++k) {
      if (Step(acc, adj)) x += s;
      ++y;
      const int wt = int(acc >> 8), edge = x - s * e;
      pen.Weigh(edge, y, wt);
      for (int j = 1; j <= w; ++j) pen.Set(edge + s * j, y);
      pen.Weigh(edge + s * (w + 1), y, 255 - wt);
    }
  } else {
    // Columns: a faded pixel, w pixels of colour below it, the complement.
    for (int k = 0; k <= w; ++k) pen.Set(x0 - e, y0 + k);
    const uint32_t adj = uint32_t((int64_t(dy) << 16) / adx);
    for (int k = 0; k < adx; ++k) {
      x += s;
      if (Step(acc, adj)) ++y;
      const int wt = int(acc >> 8);
      pen.Weigh(x, y, wt);
      for (int j = 1; j <= w; ++j) pen.Set(x, y + j);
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
    points[size_t(i)] = {centre.X + Round(radius * std::sin(a)), centre.Y + Round(radius * std::cos(a))};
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
  s.Pen = {penColor, (thick || style == bsSolid) ? 2 : 1, c.Pen.Style, c.Pen.Mode};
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
  const TPen savedPen = c.Pen;
  const TBrush savedBrush = c.Brush;
  c.Brush = {brushColor, style};
  c.Pen.Color = outline;
  c.Pen.Width = 0;
  c.Ellipse(l + 1, t + 1, r, b);
  c.Pen = savedPen;
  c.Brush = savedBrush;
}

}  // namespace

void Tmypix::DrawEllipse(TBitmap& picture, int x1, int y1, int x2, int y2, TBrushStyle brushStyle, TColor outline,
                         TColor background) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  TCanvas& c = picture.Canvas();
  const int w = c.Pen.Width;
  const TRect box{x1, y1, x2, y2};
  if (w <= 1) {
    EllipsePass(*this, picture, box, false, outline, outline, brushStyle, outline, background);
    return;
  }
  const TPen savedPen = c.Pen;
  const TBrush savedBrush = c.Brush;
  // The outer disc in the outline colour, a plain disc in the background
  // colour inside it, and the smooth inner edge.
  EllipsePass(*this, picture, box, true, outline, outline, bsSolid, outline, background);
  const TRect inner{x1 + w - 1, y1 + w - 1, x2 - w + 1, y2 - w + 1};
  c.Brush = {background, bsSolid};
  c.Pen.Width = 0;
  c.Pen.Color = outline;
  c.Ellipse(inner);
  EllipsePass(*this, picture, {x1 + w, y1 + w, x2 - w, y2 - w}, true, background, outline, bsClear, outline,
              background);
  if (brushStyle != bsClear) {
    c.Brush = {outline, brushStyle};
    c.Pen.Width = 0;
    c.Pen.Color = outline;
    c.Ellipse(inner);
  }
  c.Pen = savedPen;
  c.Brush = savedBrush;
}
