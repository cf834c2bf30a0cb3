// The antialiased drawing component. Every figure is drawn by visiting the
// pixels of a band around it once and computing each pixel's coverage from
// its distance to the figure; the pages are reached through their row
// tables, never through per-pixel platform calls.
#include "pixel/smooth_line.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pixel/pixel_conventions.h"
#include "platform/parallel.h"

using pixel::RoundClamped;

namespace {

// The dash rule: counters a (1..20) and b (1..5) start at 1 and both step
// before each row or column of a line; k counts the rows or columns from
// the line's smaller end.
bool DashDraws(TPenStyle style, int64_t k) {
  // Worked for k = 0: a = 2 and b = 2. From there a runs 2..20, then 1, repeating every 20 rows or
  // columns, and b runs 2..5, then 1, repeating every 5.
  const int64_t a = (k + 1) % 20 + 1, b = (k + 1) % 5 + 1;
  switch (style) {
    // a is at most 10 for k = 0..8 and k = 19 of every 20, so ten rows or columns are drawn and
    // the next ten skipped.
    case psDash: return a <= 10;
    // b is at most 3 for k = 0, 1 and 4 of every 5, so three of every five are drawn.
    case psDot: return b <= 3;
    // Only the places that are off in both the dash and the dot pattern are skipped.
    case psDashDot: return !(a > 10 && b > 3);
    // Like psDashDot, but with a dash half as long, so a dot gap can fall inside a dash gap more
    // often.
    case psDashDotDot: return !(a > 5 && b > 3);
    default: return true;
  }
}

// The distance term d of a pixel is kept in hundredths (100 d), where the
// pen's decimals 0.51 and 0.42 are whole numbers: at whole distances the
// coverage 1 - d / 1.5 = (150 - 100 d) / 150 is then an exact fraction, and a
// share of colour that is exactly a half rounds to the even neighbour.
inline double Coverage150(double d100) { return 150 - d100; }

}  // namespace

TSmoothLn::TSmoothLn() = default;

// penPos_ has ten entries, so every clamped number indexes a pen position. Pages 2..9 have no
// picture, so transfers and drawing on them do nothing.
void TSmoothLn::SetPage(int page) { page_ = std::clamp(page, 0, 9); }

TFastBMP* TSmoothLn::PagePicture(int page) { return page == 0 || page == 1 ? &pages_[size_t(page)] : nullptr; }

// ---- Page transfers ---------------------------------------------------------

void TSmoothLn::SetSize(int width, int height) {
  if (TFastBMP* p = PagePicture(page_)) p->SetSize(width, height);
}

void TSmoothLn::ImportBitmap(const TBitmap& bitmap) {
  if (TFastBMP* p = PagePicture(page_)) p->ImportHandle(bitmap);
}

void TSmoothLn::Draw(int x, int y) {
  if (Canvas) ExportDraw(*Canvas, x, y);
}

void TSmoothLn::DrawRect(int x, int y, int width, int height, int sourceX, int sourceY) {
  if (Canvas) ExportDrawRect(*Canvas, x, y, width, height, sourceX, sourceY);
}

void TSmoothLn::ExportDraw(TCanvas& dc, int x, int y) {
  if (TFastBMP* p = PagePicture(page_)) p->DrawAt(dc, x, y, CopyMode);
}

void TSmoothLn::ExportDrawRect(TCanvas& dc, int x, int y, int width, int height, int sourceX, int sourceY) {
  if (TFastBMP* p = PagePicture(page_)) p->DrawPart(dc, x, y, width, height, sourceX, sourceY, CopyMode);
}

void TSmoothLn::Copy(int x, int y, int targetPage) {
  TFastBMP* p = PagePicture(page_);
  if (p) CopyRect(x, y, p->Width(), p->Height(), 0, 0, targetPage);
}

void TSmoothLn::CopyRect(int x, int y, int width, int height, int sourceX, int sourceY, int targetPage) {
  TFastBMP* source = PagePicture(page_);
  TFastBMP* target = PagePicture(targetPage);
  if (!source || !target) return;
  // Needed when the source and target rectangles of one page overlap.
  if (source == target) {  // a page drawn onto itself reads an unchanged copy
    TFastBMP copy;
    copy.ImportHandle(source->Bitmap());
    copy.DrawPart(target->Bitmap().Canvas(), x, y, width, height, sourceX, sourceY, CopyMode);
  } else {
    source->DrawPart(target->Bitmap().Canvas(), x, y, width, height, sourceX, sourceY, CopyMode);
  }
}

void TSmoothLn::Erase(TColor color) {
  if (TFastBMP* p = PagePicture(page_)) {
    TBitmap& b = p->Bitmap();
    pixel::FillRectColor(b, {0, 0, b.Width(), b.Height()}, color);
  }
}

// ---- Pen, ink and pixels ------------------------------------------------------

bool TSmoothLn::Prepare(Ink& ink, TFastBMP*& page) const {
  // PagePicture is not const, so the const Prepare has to cast to reach it.
  page = const_cast<TSmoothLn*>(this)->PagePicture(page_);
  if (!page || page->Empty() || Pen.Style == psClear || Pen.Style == psInsideFrame) return false;
  // The pmBlack and pmWhite cases below ignore the pen colour entirely.
  const int r = GetRValue(Pen.Color), g = GetGValue(Pen.Color), b = GetBValue(Pen.Color);
  switch (Pen.Mode) {
    case pmCopy: ink = {false, r, g, b}; return true;
    case pmBlack: ink = {false, 0, 0, 0}; return true;
    // pmNotCopy and pmMergeNotPen use the inverse of the pen colour.
    case pmNotCopy: ink = {false, 255 - r, 255 - g, 255 - b}; return true;
    case pmMerge: ink = {true, r, g, b}; return true;
    case pmWhite: ink = {true, 255, 255, 255}; return true;
    case pmMergeNotPen: ink = {true, 255 - r, 255 - g, 255 - b}; return true;
    default: return false;
  }
}

void TSmoothLn::Plot(TFastBMP& page, const Ink& ink, int x, int y, double coverage150) {
  // Points off the page are dropped, so callers may plot whole bands that cross the page edge.
  if (x < 0 || y < 0 || x >= page.Width() || y >= page.Height()) return;
  const double c = std::clamp(coverage150, 0.0, 150.0);
  // A row holds 3 bytes per pixel in blue, green, red order, so p[0] takes ink.b.
  uint8_t* p = page.Line(y) + size_t(x) * 3;
  if (ink.adds) {
    // Adding saturates at 255. A coverage of 0 adds nothing.
    p[0] = uint8_t(std::min(255, p[0] + Round(ink.b * c / 150)));
    p[1] = uint8_t(std::min(255, p[1] + Round(ink.g * c / 150)));
    p[2] = uint8_t(std::min(255, p[2] + Round(ink.r * c / 150)));
  } else {
    // Moves each channel toward the ink by the coverage share. For example, c = 75, ink.r = 255
    // and p[2] = 0 give Round(127.5) = 128, since the half rounds to the even neighbour.
    p[0] = pixel::ClampByte(p[0] + Round(c * (ink.b - p[0]) / 150));
    p[1] = pixel::ClampByte(p[1] + Round(c * (ink.g - p[1]) / 150));
    p[2] = pixel::ClampByte(p[2] + Round(c * (ink.r - p[2]) / 150));
  }
}

// ---- Figures --------------------------------------------------------------------

void TSmoothLn::MoveTo(int x, int y) { penPos_[size_t(page_)] = {x, y}; }

// Copies the component's pen, brush and background onto the page canvas on each call, so plain
// drawing always follows the current settings.
TCanvas* TSmoothLn::PlainCanvas() {
  TFastBMP* page = PagePicture(page_);
  if (!page) return nullptr;
  TCanvas& c = page->Bitmap().Canvas();
  c.Pen = Pen;
  c.Brush = Brush;
  c.Background = {BackgroundMode == bkSolid ? bkmOpaque : bkmTransparent, BackgroundColor};
  return &c;
}

void TSmoothLn::LineTo(int x, int y) {
  const TPoint from = penPos_[size_t(page_)];
  // The pen position moves even when the current page has no picture.
  penPos_[size_t(page_)] = {x, y};
  TCanvas* c = PlainCanvas();
  if (!c) return;
  c->MoveTo(from.X, from.Y);
  c->LineTo(x, y);
}

void TSmoothLn::Spot(int x, int y) {
  Ink ink;
  TFastBMP* page;
  if (!Prepare(ink, page)) return;
  const double w = Pen.Width, r = 0.75 * w;
  const int W = page->Width(), H = page->Height();
  // The bounds are clamped to -1..H before being limited to the page, so huge coordinates cannot
  // overflow the int loop.
  const int r0 = RoundClamped(y - r, -1, H), r1 = RoundClamped(y + r, -1, H);
  const int c0 = RoundClamped(x - r, -1, W), c1 = RoundClamped(x + r, -1, W);
  for (int row = std::max(r0, 0); row <= std::min(r1, H - 1); ++row)
    for (int col = std::max(c0, 0); col <= std::min(c1, W - 1); ++col) {
      // Worked for w = 2: d100 = 100 dist - 60. Distance 0 gives -60, which clamps to full
      // coverage. Distance 1 gives 40, a coverage of 110/150. Distance 2 gives 140, which is still
      // plotted, at 10/150.
      const double d100 = 100 * std::hypot(double(col) - x, double(row) - y) - 51 * w + 42;
      if (d100 <= 100 * r) Plot(*page, ink, col, row, Coverage150(d100));
    }
}

void TSmoothLn::DrawLine(int x0, int y0, int x1, int y1) {
  Ink ink;
  TFastBMP* page;
  if (!Prepare(ink, page)) return;
  Spot(x0, y0);
  const double w = Pen.Width;
  // A vertical line is nudged a millionth to the side, so the slope below is huge but finite
  // instead of a division by zero.
  const double xe = x0 == x1 ? x1 + 0.000001 : double(x1);
  // The line is y = m x + q through (x0, y0).
  const double m = (double(y0) - y1) / (double(x0) - xe), q = y0 - x0 * m;
  const double offset100 = -51 * w + 42;
  const int W = page->Width(), H = page->Height();
  // Lines of slope 1 or more are walked row by row, flatter ones column by column, so every step
  // meets the line once.
  const bool steep = m >= 1 || m <= -1;
  // Multiplying a row-wise (steep) or column-wise (shallow) offset by L turns it into the
  // perpendicular distance to the line.
  const double L = steep ? std::fabs(std::sin(std::atan(m))) : std::fabs(std::cos(std::atan(m)));
  // The half-width of the visited band, in pixels along the row or column.
  const double P = 2.625 * w / L;
  // Rows (steep) or columns (shallow) from the smaller end, the larger one excluded.
  const int lo = steep ? std::min(y0, y1) : std::min(x0, x1), hi = steep ? std::max(y0, y1) : std::max(x0, x1);
  const int limit = steep ? H : W, across = steep ? W : H;
  // i is int64_t so that i - lo cannot overflow for far-apart ends. The walk is clipped to the
  // page.
  for (int64_t i = std::max(lo, 0); i < std::min(hi, limit); ++i) {
    // The dash phase counts from the smaller end, so a line gets the same pattern whichever way it
    // is drawn.
    if (!DashDraws(Pen.Style, i - lo)) continue;
    // The line's column (steep) or row (shallow) at this row or column.
    const double centre = steep ? (double(i) - q) / m : q + m * double(i);
    const int from = std::max(RoundClamped(centre - P, -1, across), 0);
    const int to = std::min(RoundClamped(centre + P, -1, across), across - 1);
    for (int j = from; j <= to; ++j) {
      // Worked for a horizontal line with w = 1: L = 1, so the centre pixel gets d100 = -9 (full
      // coverage), its neighbours get 91 (59/150), and pixels two away get 191, which Plot clamps
      // to 0 and so leaves unchanged.
      const double d100 = 100 * L * std::fabs(centre - j) + offset100;
      if (steep)
        Plot(*page, ink, j, int(i), Coverage150(d100));
      else
        Plot(*page, ink, int(i), j, Coverage150(d100));
    }
  }
}

void TSmoothLn::SmoothLineTo(int x, int y) {
  const TPoint from = penPos_[size_t(page_)];
  // The pen position is only updated after drawing, since DrawLine reads nothing from it.
  DrawLine(from.X, from.Y, x, y);
  penPos_[size_t(page_)] = {x, y};
}

template <class Figure>
void TSmoothLn::WithBorder(Figure&& figure) {
  const TPen saved = Pen;
  // The border pass moves the pen position, so it is saved to let the second pass start from the
  // same point.
  const TPoint pos = penPos_[size_t(page_)];
  // pmBlack makes Prepare choose black ink whatever the pen colour is.
  Pen.Mode = pmBlack;
  Pen.Width = saved.Width + 3;
  figure();
  Pen = saved;
  penPos_[size_t(page_)] = pos;
  figure();
}

void TSmoothLn::SmoothBorderLineTo(int x, int y) {
  WithBorder([&] { SmoothLineTo(x, y); });
}

void TSmoothLn::SmoothPath(const std::vector<TPoint>& points) {
  // A single point only moves the pen, and the position is then restored, so nothing is drawn.
  if (points.empty()) return;
  const TPoint pos = penPos_[size_t(page_)];
  MoveTo(points[0].X, points[0].Y);
  for (size_t i = 1; i < points.size(); ++i) SmoothLineTo(points[i].X, points[i].Y);
  // A path leaves the pen position where it was before the path.
  penPos_[size_t(page_)] = pos;
}

void TSmoothLn::SmoothRectangle(int x1, int y1, int x2, int y2) {
  // Five points make four lines, so each corner gets the start spot of one of them.
  SmoothPath({{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}});
}

void TSmoothLn::SmoothPolyline(const std::vector<TPoint>& points) { SmoothPath(points); }

void TSmoothLn::SmoothBorderPolyline(const std::vector<TPoint>& points) {
  WithBorder([&] { SmoothPath(points); });
}

std::vector<TPoint> TSmoothLn::PolygonVertices(int centreX, int centreY, double radius, int sides, double angle) {
  sides = std::clamp(sides, 3, 60);
  // Written as !(radius >= 1) so that a NaN radius is also replaced.
  if (!(radius >= 1)) radius = 1;
  std::vector<TPoint> v(size_t(sides) + 1);
  for (int i = 0; i < sides; ++i) {
    // The angle is in degrees and is converted to radians. Since x uses sin and y uses cos, with
    // angle 0 vertex 0 lies at (cx, cy + round r).
    const double t = 2 * std::numbers::pi * i / sides + angle * std::numbers::pi / 180;
    v[size_t(i)] = {centreX + Round(radius * std::sin(t)), centreY + Round(radius * std::cos(t))};
  }
  v[size_t(sides)] = v[0];
  return v;
}

void TSmoothLn::Polygon(int centreX, int centreY, double radius, int sides, double angle) {
  if (TCanvas* c = PlainCanvas()) c->Polygon(PolygonVertices(centreX, centreY, radius, sides, angle));
}

void TSmoothLn::SmoothPolygon(int centreX, int centreY, double radius, int sides, double angle) {
  // The pen moves to vertex 0 and the first line goes to vertex 0 itself.
  std::vector<TPoint> path = PolygonVertices(centreX, centreY, radius, sides, angle);
  // Drawing from vertex 0 to itself walks no rows or columns, so it only places the start spot.
  path.insert(path.begin(), path.front());
  SmoothPath(path);
}

void TSmoothLn::SmoothBorderPolygon(int centreX, int centreY, double radius, int sides, double angle) {
  WithBorder([&] { SmoothPolygon(centreX, centreY, radius, sides, angle); });
}

void TSmoothLn::SmoothFilledPolygon(int centreX, int centreY, double radius, int sides, double angle) {
  const TPen saved = Pen;
  // A one-pixel outline in the brush colour keeps the plain polygon's edge the same colour as its
  // fill. The smooth outline is then drawn over it.
  Pen.Width = 1;
  Pen.Color = Brush.Color;
  Polygon(centreX, centreY, radius, sides, angle);
  Pen = saved;
  SmoothPolygon(centreX, centreY, radius, sides, angle);
}

void TSmoothLn::SmoothEllipse(int x1, int y1, int x2, int y2) {
  Ink ink;
  TFastBMP* page;
  if (!Prepare(ink, page)) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const double W = double(x2) - x1, H = double(y2) - y1;
  // The two focal points on the major axis, rounded; o is the major axis.
  double o, f1x, f1y, f2x, f2y;
  // The foci lie on the longer axis. For example, the box 0,0 to 10,6 gives e = sqrt(25 - 9) = 4,
  // foci at (1, 3) and (9, 3), and o = 10.
  if (H < W) {
    o = W;
    const double e = std::sqrt((W / 2) * (W / 2) - (H / 2) * (H / 2));
    f1x = Round(x1 + W / 2 - e), f2x = Round(x1 + W / 2 + e);
    f1y = f2y = Round(y1 + H / 2);
  } else {
    o = H;
    const double e = std::sqrt((H / 2) * (H / 2) - (W / 2) * (W / 2));
    f1x = f2x = Round(x1 + W / 2);
    f1y = Round(y1 + H / 2 - e), f2y = Round(y1 + H / 2 + e);
  }
  const double w = Pen.Width, v = 1.5 * w;
  const int PW = page->Width(), PH = page->Height();
  const int r0 = std::max(RoundClamped(y1 - v, -1, PH), 0), r1 = std::min(RoundClamped(y2 + v, -1, PH), PH - 1);
  const int c0 = std::max(RoundClamped(x1 - v, -1, PW), 0), c1 = std::min(RoundClamped(x2 + v, -1, PW), PW - 1);
  // Nothing is drawn when the widened box lies entirely off the page.
  if (r1 < r0 || c1 < c0) return;
  // Every pixel depends on itself only: rows run in bands.
  ParallelRowsByPixels(r0, r1 + 1, c1 - c0 + 1, [&](int first, int last) {
    for (int row = first; row < last; ++row)
      for (int col = c0; col <= c1; ++col) {
        const double sum = std::hypot(col - f1x, row - f1y) + std::hypot(col - f2x, row - f2y);
        // For points on the ideal ellipse the focal distances sum to o, so |o - sum| measures how
        // far a pixel lies from it. The pen offset here is 100 w rather than the 51 w used for
        // lines and spots.
        const double d100 = 100 * std::fabs(o - sum) - 100 * w + 42;
        if (d100 <= 100 * v) Plot(*page, ink, col, row, Coverage150(d100));
      }
  });
}
