// The canvas rasterizer: pixels, pens, brushes, lines and filled shapes.
// Text lives in canvas_text.cpp and block copies in canvas_blit.cpp.
//
// Decisions that callers can see:
// - Hatch lines are drawn in the brush colour and their gaps in white (the
//   platform's default opaque background), unless the canvas's Background
//   asks for a transparent or a coloured one. Hatch patterns are 8x8, anchored at
//   the bitmap origin, and their lines pass through it.
// - The pen mode applies to the pen and to the brush of Rectangle, Ellipse,
//   RoundRect and Polygon (so a not-destination rectangle inverts its inside
//   too); FillRect, FrameRect and FloodFill paint the brush as it is.
// - Dashed pens leave the gaps untouched (an opaque Background paints them);
//   dashes apply to one-pixel pens on lines, polylines, polygons and
//   rectangles; ellipses and wide pens are solid.
// - A shape is rasterized into pen and brush pixels first, so every pixel is
//   written once even where a wide pen overlaps itself (an XOR shape drawn
//   twice restores the picture).
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/bitmap.h"
#include "platform/canvas_pixels.h"

namespace canvas_detail {

uint32_t ReadPixel(const TBitmap& bmp, int bpp, const uint8_t* row, int x) {
  auto entry = [&](unsigned i) -> uint32_t {
    const auto& pal = bmp.Palette();
    if (i >= pal.size()) return 0;
    return pal[i].rgbBlue | (uint32_t(pal[i].rgbGreen) << 8) | (uint32_t(pal[i].rgbRed) << 16);
  };
  switch (bpp) {
    case 1:
      return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
      return entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
      return entry(row[x]);
    case 15:
    case 16: {
      unsigned v = row[2 * x] | (unsigned(row[2 * x + 1]) << 8);
      unsigned b = v & 31, g, r;
      if (bpp == 15) {
        g = (v >> 5) & 31;
        r = (v >> 10) & 31;
        g = (g << 3) | (g >> 2);
      } else {
        g = (v >> 5) & 63;
        r = (v >> 11) & 31;
        g = (g << 2) | (g >> 4);
      }
      b = (b << 3) | (b >> 2);
      r = (r << 3) | (r >> 2);
      return b | (g << 8) | (r << 16);
    }
    case 24: {
      const uint8_t* p = row + 3 * x;
      return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    case 32: {
      const uint8_t* p = row + 4 * x;
      return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    default:
      return 0;
  }
}

Surface::Surface(TBitmap& bmp)
    : bmp_(bmp), width_(bmp.Width()), height_(bmp.Height()), bpp_(BitsPerPixelOf(bmp.PixelFormat())) {
  if (bmp.PixelFormat() == pfCustom) bpp_ = 0;
}

uint8_t Surface::IndexOf(uint32_t bgr) {
  bgr &= kRgbMask;
  auto it = indexCache_.find(bgr);
  if (it != indexCache_.end()) return it->second;
  auto index = static_cast<uint8_t>(bmp_.NearestPaletteIndex(BgrToColor(bgr)));
  indexCache_.emplace(bgr, index);
  return index;
}

void Surface::Put(uint8_t* row, int x, uint32_t bgr) {
  switch (bpp_) {
    case 24: {
      uint8_t* p = row + 3 * x;
      p[0] = uint8_t(bgr);
      p[1] = uint8_t(bgr >> 8);
      p[2] = uint8_t(bgr >> 16);
      break;
    }
    case 32: {
      uint8_t* p = row + 4 * x;
      p[0] = uint8_t(bgr);
      p[1] = uint8_t(bgr >> 8);
      p[2] = uint8_t(bgr >> 16);
      p[3] = 0;
      break;
    }
    case 8:
      row[x] = IndexOf(bgr);
      break;
    case 4: {
      uint8_t i = IndexOf(bgr) & 15;
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? uint8_t((b & 0xF0) | i) : uint8_t((b & 0x0F) | (i << 4));
      break;
    }
    case 1: {
      uint8_t m = uint8_t(0x80 >> (x & 7));
      if (IndexOf(bgr) & 1)
        row[x >> 3] |= m;
      else
        row[x >> 3] &= uint8_t(~m);
      break;
    }
    case 15:
    case 16: {
      unsigned b = (bgr & 0xFF) >> 3, g = (bgr >> 8) & 0xFF, r = ((bgr >> 16) & 0xFF) >> 3;
      unsigned v = bpp_ == 15 ? (b | ((g >> 3) << 5) | (r << 10)) : (b | ((g >> 2) << 5) | (r << 11));
      row[2 * x] = uint8_t(v);
      row[2 * x + 1] = uint8_t(v >> 8);
      break;
    }
    default:
      break;
  }
}

void Surface::PutRaw(uint8_t* row, int x, uint32_t bgra) {
  if (bpp_ == 32) {
    uint8_t* p = row + 4 * x;
    p[0] = uint8_t(bgra);
    p[1] = uint8_t(bgra >> 8);
    p[2] = uint8_t(bgra >> 16);
    p[3] = uint8_t(bgra >> 24);
  } else {
    Put(row, x, bgra & kRgbMask);
  }
}

void Surface::FillSpan(uint8_t* row, int x0, int x1, uint32_t bgr) {
  if (x0 >= x1) return;
  bgr &= kRgbMask;
  if (bpp_ == 32) {
    uint8_t px[4] = {uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16), 0};
    for (uint8_t* p = row + 4 * x0; p < row + 4 * x1; p += 4) std::memcpy(p, px, 4);
  } else if (bpp_ == 24) {
    uint8_t b = uint8_t(bgr), g = uint8_t(bgr >> 8), r = uint8_t(bgr >> 16);
    for (uint8_t* p = row + 3 * x0; p < row + 3 * x1; p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  } else if (bpp_ == 8) {
    std::memset(row + x0, IndexOf(bgr), size_t(x1 - x0));
  } else {
    for (int x = x0; x < x1; ++x) Put(row, x, bgr);
  }
}

uint32_t Surface::Quantize(uint32_t bgr) {
  uint8_t scratch[8] = {};
  Put(scratch, 0, bgr);
  return ReadPixel(bmp_, bpp_, scratch, 0) & kRgbMask;
}

uint32_t Rop2(TPenMode mode, uint32_t p, uint32_t d) {
  uint32_t r = d;
  switch (mode) {
    case pmBlack: r = 0; break;
    case pmWhite: r = ~0u; break;
    case pmNop: r = d; break;
    case pmNot: r = ~d; break;
    case pmCopy: r = p; break;
    case pmNotCopy: r = ~p; break;
    case pmMergePenNot: r = p | ~d; break;
    case pmMaskPenNot: r = p & ~d; break;
    case pmMergeNotPen: r = ~p | d; break;
    case pmMaskNotPen: r = ~p & d; break;
    case pmMerge: r = p | d; break;
    case pmNotMerge: r = ~(p | d); break;
    case pmMask: r = p & d; break;
    case pmNotMask: r = ~(p & d); break;
    case pmXor: r = p ^ d; break;
    case pmNotXor: r = ~(p ^ d); break;
  }
  return r & kRgbMask;
}

bool HatchBit(TBrushStyle style, int x, int y) {
  int hx = x & 7, hy = y & 7;  // two's complement: negative coordinates wrap the same way
  bool back = ((hx + hy) & 7) == 0;  // "/" through the origin
  bool fore = hx == hy;              // "\" through the origin
  switch (style) {
    case bsHorizontal: return hy == 0;
    case bsVertical: return hx == 0;
    case bsFDiagonal: return fore;
    case bsBDiagonal: return back;
    case bsCross: return hx == 0 || hy == 0;
    case bsDiagCross: return fore || back;
    default: return true;
  }
}

}  // namespace canvas_detail

using namespace canvas_detail;

namespace {

using i64 = int64_t;

i64 Clamp64(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Dash patterns in pixels, on/off alternating, for one-pixel pens.
bool DashOn(TPenStyle style, i64 step) {
  static const int kDash[] = {18, 6}, kDot[] = {3, 3}, kDashDot[] = {9, 6, 3, 6},
                   kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* pattern;
  int n;
  switch (style) {
    case psDash: pattern = kDash; n = 2; break;
    case psDot: pattern = kDot; n = 2; break;
    case psDashDot: pattern = kDashDot; n = 4; break;
    case psDashDotDot: pattern = kDashDotDot; n = 6; break;
    default: return true;
  }
  int period = 0;
  for (int i = 0; i < n; ++i) period += pattern[i];
  int pos = int(step % period);
  for (int i = 0; i < n; ++i) {
    if (pos < pattern[i]) return (i & 1) == 0;
    pos -= pattern[i];
  }
  return true;
}

bool IsDashed(TPenStyle s) { return s == psDash || s == psDot || s == psDashDot || s == psDashDotDot; }

int PenWidth(const TPen& pen) { return std::max(1, pen.Width); }

// Visits the Bresenham pixels of a line; `step` counts from the start so that
// dash patterns do not depend on clipping. Only pixels whose major coordinate
// lies in [lo, hi] of `clip` are visited (the minor one is the caller's check).
template <class F>
void WalkLine(i64 x0, i64 y0, i64 x1, i64 y1, bool includeLast, const TRect& clip, i64 pad, F plot) {
  i64 dx = x1 - x0, dy = y1 - y0;
  i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  i64 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  bool xMajor = adx >= ady;
  i64 n = xMajor ? adx : ady, nMinor = xMajor ? ady : adx;
  i64 count = includeLast ? n + 1 : n;
  if (count <= 0) return;
  if (n == 0) {
    plot(x0, y0, i64(0));
    return;
  }
  i64 lo = 0, hi = count - 1;
  i64 start = xMajor ? x0 : y0, s = xMajor ? sx : sy;
  i64 cmin = (xMajor ? clip.Left : clip.Top) - pad, cmax = (xMajor ? clip.Right : clip.Bottom) - 1 + pad;
  if (s > 0) {
    lo = std::max(lo, cmin - start);
    hi = std::min(hi, cmax - start);
  } else {
    lo = std::max(lo, start - cmax);
    hi = std::min(hi, start - cmin);
  }
  for (i64 i = lo; i <= hi; ++i) {
    // Minor offset rounded to nearest, halves toward the start.
    i64 k = i64((__int128(2) * i * nMinor + n - 1) / (__int128(2) * n));
    if (xMajor)
      plot(x0 + sx * i, y0 + sy * k, i);
    else
      plot(x0 + sx * k, y0 + sy * i, i);
  }
}

// Pen and brush pixels of one shape over a box clipped to the bitmap.
class CellMask {
 public:
  enum : uint8_t { kNone = 0, kBrush = 1, kPen = 2, kGap = 3 };  // kGap: a dash gap on an opaque background
  explicit CellMask(TRect box) : box_(box) {
    if (box_.IsEmpty()) box_ = TRect{};
    cells_.assign(size_t(box_.Width()) * size_t(box_.Height()), kNone);
  }
  const TRect& Box() const { return box_; }
  uint8_t* Row(int y) { return cells_.data() + size_t(y - box_.Top) * size_t(box_.Width()); }
  void MarkPen(i64 x, i64 y) {
    if (x >= box_.Left && x < box_.Right && y >= box_.Top && y < box_.Bottom) Row(int(y))[x - box_.Left] = kPen;
  }
  // A pen pixel of another segment stays a pen pixel.
  void MarkGap(i64 x, i64 y) {
    if (x >= box_.Left && x < box_.Right && y >= box_.Top && y < box_.Bottom && Row(int(y))[x - box_.Left] == kNone)
      Row(int(y))[x - box_.Left] = kGap;
  }
  void MarkPenSpan(int y, i64 xa, i64 xb) {  // [xa, xb]
    if (y < box_.Top || y >= box_.Bottom) return;
    xa = std::max<i64>(xa, box_.Left);
    xb = std::min<i64>(xb, box_.Right - 1);
    if (xa > xb) return;
    std::memset(Row(y) + (xa - box_.Left), kPen, size_t(xb - xa + 1));
  }

 private:
  TRect box_;
  std::vector<uint8_t> cells_;
};

// Row spans [dx0, dx1] of a round pen tip of width w, for dy = lo .. lo+w-1.
struct PenTip {
  int lo;
  std::vector<std::pair<int, int>> rows;
  explicit PenTip(int w) {
    lo = -(w / 2);
    double cc = lo + (w - 1) / 2.0, r2 = (w / 2.0) * (w / 2.0);
    for (int dy = lo; dy < lo + w; ++dy) {
      double t = r2 - (dy - cc) * (dy - cc);
      double half = t > 0 ? std::sqrt(t) : 0;
      rows.emplace_back(int(std::ceil(cc - half - 1e-9)), int(std::floor(cc + half + 1e-9)));
    }
  }
  void Stamp(CellMask& mask, i64 x, i64 y) const {
    for (size_t i = 0; i < rows.size(); ++i) {
      i64 yy = y + lo + i64(i);
      if (yy < mask.Box().Top || yy >= mask.Box().Bottom) continue;
      mask.MarkPenSpan(int(yy), x + rows[i].first, x + rows[i].second);
    }
  }
};

// Writes the mask: brush cells with the brush, pen cells with the pen, dash
// gaps with the background, all through the pen mode.
void CommitMask(Surface& s, CellMask& mask, const TPen& pen, const TBrush& brush, const TBackground& bg) {
  const TRect& b = mask.Box();
  uint32_t penBgr = ColorToBgr(pen.Color), bgBgr = ColorToBgr(bg.Color);
  bool brushOn = brush.Style != bsClear;
  for (int y = b.Top; y < b.Bottom; ++y) {
    const uint8_t* cells = mask.Row(y);
    uint8_t* row = s.Row(y);
    for (int x = b.Left; x < b.Right; ++x) {
      uint8_t c = cells[x - b.Left];
      uint32_t brushBgr;
      if (c == CellMask::kPen)
        s.Put(row, x, Rop2(pen.Mode, penBgr, s.Get(row, x)));
      else if (c == CellMask::kGap)
        s.Put(row, x, Rop2(pen.Mode, bgBgr, s.Get(row, x)));
      else if (c == CellMask::kBrush && brushOn && BrushBgrAt(brush, bg, x, y, brushBgr))
        s.Put(row, x, Rop2(pen.Mode, brushBgr, s.Get(row, x)));
    }
  }
}

// A one-pixel line straight onto the surface; `step0` continues a dash pattern.
void PlotThinLine(Surface& s, const TPen& pen, const TBackground& bg, i64 x0, i64 y0, i64 x1, i64 y1,
                  i64 step0 = 0) {
  uint32_t penBgr = ColorToBgr(pen.Color), bgBgr = ColorToBgr(bg.Color);
  TRect clip{0, 0, s.Width(), s.Height()};
  WalkLine(x0, y0, x1, y1, false, clip, 0, [&](i64 x, i64 y, i64 i) {
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
    const bool on = DashOn(pen.Style, step0 + i);
    if (!on && bg.Mode != bkmOpaque) return;
    uint8_t* row = s.Row(int(y));
    s.Put(row, int(x), Rop2(pen.Mode, on ? penBgr : bgBgr, s.Get(row, int(x))));
  });
}

i64 LineLength(i64 x0, i64 y0, i64 x1, i64 y1) {
  return std::max(x1 > x0 ? x1 - x0 : x0 - x1, y1 > y0 ? y1 - y0 : y0 - y1);
}

// Marks the pen pixels of a path (closed when asked) into a mask.
void MarkPath(CellMask& mask, const TPen& pen, const TBackground& bg, const std::vector<TPoint>& pts, bool closed) {
  if (pts.empty()) return;
  int w = PenWidth(pen);
  size_t segments = closed ? pts.size() : pts.size() - 1;
  if (w <= 1) {
    i64 step = 0;
    for (size_t i = 0; i < segments; ++i) {
      const TPoint& a = pts[i];
      const TPoint& b = pts[(i + 1) % pts.size()];
      WalkLine(a.X, a.Y, b.X, b.Y, false, mask.Box(), 0, [&](i64 x, i64 y, i64 k) {
        if (DashOn(pen.Style, step + k))
          mask.MarkPen(x, y);
        else if (bg.Mode == bkmOpaque)
          mask.MarkGap(x, y);
      });
      step += LineLength(a.X, a.Y, b.X, b.Y);
    }
    return;
  }
  PenTip tip(w);
  if (pts.size() == 1) tip.Stamp(mask, pts[0].X, pts[0].Y);
  for (size_t i = 0; i < segments; ++i) {
    const TPoint& a = pts[i];
    const TPoint& b = pts[(i + 1) % pts.size()];
    WalkLine(a.X, a.Y, b.X, b.Y, true, mask.Box(), w, [&](i64 x, i64 y, i64) { tip.Stamp(mask, x, y); });
  }
}

TRect PathBox(const std::vector<TPoint>& pts, int pad, int width, int height) {
  i64 l = pts[0].X, t = pts[0].Y, r = l, b = t;
  for (const TPoint& p : pts) {
    l = std::min<i64>(l, p.X);
    r = std::max<i64>(r, p.X);
    t = std::min<i64>(t, p.Y);
    b = std::max<i64>(b, p.Y);
  }
  return TRect{int(Clamp64(l - pad, 0, width)), int(Clamp64(t - pad, 0, height)),
               int(Clamp64(r + pad + 1, 0, width)), int(Clamp64(b + pad + 1, 0, height))};
}

// ---- Shapes given by one span per row -------------------------------------

struct Box {
  i64 l, t, r, b;
  Box Grown(i64 d) const { return {l - d, t - d, r + d, b + d}; }
};

struct Span {
  i64 a = 0, b = 0;  // [a, b)
  bool Empty() const { return a >= b; }
};

using SpanFn = std::function<Span(const Box&, i64 y)>;

Span RectSpan(const Box& box, i64 y) {
  if (y < box.t || y >= box.b || box.l >= box.r) return {};
  return {box.l, box.r};
}

// Pixel centres inside an ellipse a little smaller than the box, so that small
// boxes give rounded shapes; every row keeps its middle pixel(s), so the shape
// touches all four sides of the box.
Span EllipseSpan(const Box& box, i64 y) {
  if (y < box.t || y >= box.b || box.l >= box.r) return {};
  double w = double(box.r - box.l), h = double(box.b - box.t);
  double cx = (double(box.l) + double(box.r)) / 2, cy = (double(box.t) + double(box.b)) / 2;
  double ra = w / 2 - 0.1, rb = h / 2 - 0.1;
  double dy = double(y) + 0.5 - cy;
  double q = 1 - (dy / rb) * (dy / rb);
  double half = q > 0 ? ra * std::sqrt(q) : 0;
  half = std::max(half, (box.r - box.l) % 2 ? 0.0 : 0.5);
  return {i64(std::ceil(cx - half - 0.5 - 1e-9)), i64(std::floor(cx + half - 0.5 + 1e-9)) + 1};
}

SpanFn RoundRectSpan(i64 cw, i64 ch) {
  return [cw, ch](const Box& box, i64 y) -> Span {
    if (y < box.t || y >= box.b || box.l >= box.r) return {};
    i64 w = std::min(cw, box.r - box.l), h = std::min(ch, box.b - box.t);
    if (w < 2 || h < 2) return {box.l, box.r};
    Span corner;
    if (y < box.t + h / 2)
      corner = EllipseSpan({box.l, box.t, box.l + w, box.t + h}, y);
    else if (y >= box.b - h / 2)
      corner = EllipseSpan({box.l, box.b - h, box.l + w, box.b}, y);
    else
      return {box.l, box.r};
    i64 inset = corner.a - box.l;
    return {box.l + inset, box.r - inset};
  };
}

// Draws a convex shape: the pen ring (centred on the outline, or inside the
// box for psInsideFrame) and the brush inside it, both through the pen mode.
// With drawRing false the ring is left for the caller (dashed outlines).
void DrawSpanShape(Surface& s, const TPen& pen, const TBrush& brush, const TBackground& bg, Box box,
                   const SpanFn& span, bool drawRing = true) {
  if (box.l > box.r) std::swap(box.l, box.r);
  if (box.t > box.b) std::swap(box.t, box.b);
  bool penOn = pen.Style != psClear;
  int w = PenWidth(pen);
  i64 out = 0, in = 0;
  if (penOn) {
    out = pen.Style == psInsideFrame ? 0 : (w - 1) / 2;
    in = w - 1 - out;
  }
  Box outer = box.Grown(out), inner = box.Grown(-in);
  uint32_t penBgr = ColorToBgr(pen.Color);
  bool brushOn = brush.Style != bsClear;
  i64 y0 = std::max<i64>(outer.t, 0), y1 = std::min<i64>(outer.b, s.Height());
  for (i64 y = y0; y < y1; ++y) {
    Span o = span(outer, y);
    Span i = span(inner, y);
    if (penOn && !i.Empty()) {  // the inside excludes the outline of the inner shape
      Span up = span(inner, y - 1), down = span(inner, y + 1);
      if (up.Empty() || down.Empty()) {
        i = {};
      } else {
        i.a = std::max({i.a + 1, up.a, down.a});
        i.b = std::min({i.b - 1, up.b, down.b});
      }
    }
    uint8_t* row = s.Row(int(y));
    auto paint = [&](i64 a, i64 b, bool isPen) {
      a = std::max<i64>(a, 0);
      b = std::min<i64>(b, s.Width());
      for (i64 x = a; x < b; ++x) {
        uint32_t c = penBgr;
        if (!isPen && !BrushBgrAt(brush, bg, int(x), int(y), c)) continue;
        s.Put(row, int(x), Rop2(pen.Mode, c, s.Get(row, int(x))));
      }
    };
    if (brushOn && !i.Empty()) paint(i.a, i.b, false);
    if (penOn && drawRing && !o.Empty()) {
      if (i.Empty()) {
        paint(o.a, o.b, true);
      } else {
        paint(o.a, std::min(o.b, i.a), true);
        paint(std::max(o.a, i.b), o.b, true);
      }
    }
  }
}

}  // namespace

int TFont::Height() const {
  // MulDiv: rounded, halves away from zero.
  int64_t v = int64_t(Size) * PixelsPerInch;
  int64_t q = (v >= 0 ? v + 36 : v - 36) / 72;
  return int(-q);
}

void TFont::SetHeight(int pixels) {
  int64_t v = int64_t(-pixels) * 72;
  int ppi = PixelsPerInch > 0 ? PixelsPerInch : 96;
  Size = int((v >= 0 ? v + ppi / 2 : v - ppi / 2) / ppi);
}

TCanvas::TCanvas(TBitmap& owner) : owner_(owner) {}

TColor TCanvas::GetPixel(int x, int y) const { return owner_.GetPixel(x, y); }

void TCanvas::SetPixel(int x, int y, TColor c) {
  Surface s(owner_);
  if (!s.Drawable() || x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
  s.Put(s.Row(y), x, ColorToBgr(c));
  owner_.Changed();
}

void TCanvas::MoveTo(int x, int y) { PenPos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  TPoint from = PenPos;
  PenPos = {x, y};
  Polyline({from, {x, y}});
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  Surface s(owner_);
  if (!s.Drawable() || points.size() < 2 || Pen.Style == psClear) return;
  int w = PenWidth(Pen);
  if (w <= 1) {
    i64 step = 0;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const TPoint &a = points[i], &b = points[i + 1];
      PlotThinLine(s, Pen, Background, a.X, a.Y, b.X, b.Y, step);
      step += LineLength(a.X, a.Y, b.X, b.Y);
    }
  } else {
    CellMask mask(PathBox(points, w, s.Width(), s.Height()));
    MarkPath(mask, Pen, Background, points, false);
    CommitMask(s, mask, Pen, Brush, Background);
  }
  owner_.Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  Surface s(owner_);
  if (!s.Drawable() || points.size() < 2) return;
  int w = PenWidth(Pen);
  CellMask mask(PathBox(points, w, s.Width(), s.Height()));
  if (Pen.Style != psClear) MarkPath(mask, Pen, Background, points, true);
  if (Brush.Style != bsClear) {
    // Alternate fill: pixel centres between odd and even crossings of the row.
    std::vector<double> xs;
    const TRect& b = mask.Box();
    for (int y = b.Top; y < b.Bottom; ++y) {
      double yc = y + 0.5;
      xs.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const TPoint &p = points[i], &q = points[(i + 1) % points.size()];
        if ((p.Y <= yc && yc < q.Y) || (q.Y <= yc && yc < p.Y))
          xs.push_back(p.X + (yc - p.Y) * (double(q.X) - p.X) / (double(q.Y) - p.Y));
      }
      std::sort(xs.begin(), xs.end());
      uint8_t* cells = mask.Row(y);
      for (size_t k = 0; k + 1 < xs.size(); k += 2) {
        i64 xa = i64(std::ceil(xs[k] - 0.5)), xb = i64(std::ceil(xs[k + 1] - 0.5));
        xa = std::max<i64>(xa, b.Left);
        xb = std::min<i64>(xb, b.Right);
        for (i64 x = xa; x < xb; ++x)
          if (cells[x - b.Left] == CellMask::kNone) cells[x - b.Left] = CellMask::kBrush;
      }
    }
  }
  CommitMask(s, mask, Pen, Brush, Background);
  owner_.Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  Surface s(owner_);
  if (!s.Drawable()) return;
  bool dashedRing = IsDashed(Pen.Style) && PenWidth(Pen) <= 1;
  DrawSpanShape(s, Pen, Brush, Background, {x1, y1, x2, y2}, RectSpan, !dashedRing);
  if (dashedRing) {
    int l = std::min(x1, x2), r = std::max(x1, x2) - 1, t = std::min(y1, y2), b = std::max(y1, y2) - 1;
    if (l <= r && t <= b) {
      i64 step = 0;
      const TPoint corners[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
      for (int i = 0; i < 4; ++i) {
        PlotThinLine(s, Pen, Background, corners[i].X, corners[i].Y, corners[i + 1].X, corners[i + 1].Y, step);
        step += LineLength(corners[i].X, corners[i].Y, corners[i + 1].X, corners[i + 1].Y);
      }
      if (l == r && t == b) PlotThinLine(s, Pen, Background, l, t, l + 1, t);
    }
  }
  owner_.Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Surface s(owner_);
  if (!s.Drawable()) return;
  DrawSpanShape(s, Pen, Brush, Background, {x1, y1, x2, y2}, EllipseSpan);
  owner_.Changed();
}

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) {
  Surface s(owner_);
  if (!s.Drawable()) return;
  DrawSpanShape(s, Pen, Brush, Background, {x1, y1, x2, y2}, RoundRectSpan(std::abs(i64(w)), std::abs(i64(h))));
  owner_.Changed();
}

void TCanvas::FillRect(const TRect& r) {
  Surface s(owner_);
  if (!s.Drawable()) return;
  TRect c = IntersectRect(r, TRect{0, 0, s.Width(), s.Height()});
  if (!c.IsEmpty() && Brush.Style != bsClear) {
    uint32_t brushBgr = ColorToBgr(Brush.Color);
    for (int y = c.Top; y < c.Bottom; ++y) {
      uint8_t* row = s.Row(y);
      if (Brush.Style == bsSolid) {
        s.FillSpan(row, c.Left, c.Right, brushBgr);
      } else {
        for (int x = c.Left; x < c.Right; ++x)
          if (uint32_t b; BrushBgrAt(Brush, Background, x, y, b)) s.Put(row, x, b);
      }
    }
  }
  owner_.Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  Surface s(owner_);
  if (!s.Drawable()) return;
  if (!r.IsEmpty()) {
    uint32_t c = ColorToBgr(Brush.Color);
    auto hline = [&](i64 y, i64 a, i64 b) {
      if (y < 0 || y >= s.Height()) return;
      s.FillSpan(s.Row(int(y)), int(Clamp64(a, 0, s.Width())), int(Clamp64(b, 0, s.Width())), c);
    };
    auto vline = [&](i64 x, i64 a, i64 b) {
      if (x < 0 || x >= s.Width()) return;
      for (i64 y = std::max<i64>(a, 0); y < std::min<i64>(b, s.Height()); ++y) s.Put(s.Row(int(y)), int(x), c);
    };
    hline(r.Top, r.Left, r.Right);
    if (r.Bottom - 1 > r.Top) hline(i64(r.Bottom) - 1, r.Left, r.Right);
    vline(r.Left, i64(r.Top) + 1, i64(r.Bottom) - 1);
    if (r.Right - 1 > r.Left) vline(i64(r.Right) - 1, i64(r.Top) + 1, i64(r.Bottom) - 1);
  }
  owner_.Changed();
}

void TCanvas::FloodFill(int x, int y, TColor c, TFillStyle style) {
  Surface s(owner_);
  if (!s.Drawable() || x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
  const int w = s.Width(), h = s.Height();
  const uint32_t target = s.Quantize(ColorToBgr(c));
  auto inside = [&](const uint8_t* row, int px) {
    bool same = (s.Get(row, px) & kRgbMask) == target;
    return style == fsSurface ? same : !same;
  };
  if (!inside(s.Row(y), x)) return;

  // Scanline fill over a mark per pixel; the explicit stack holds seeds.
  std::vector<uint8_t> filled(size_t(w) * size_t(h), 0);
  std::vector<TPoint> stack{{x, y}};
  int top = y, bottom = y;
  while (!stack.empty()) {
    TPoint p = stack.back();
    stack.pop_back();
    uint8_t* mark = filled.data() + size_t(p.Y) * size_t(w);
    if (mark[p.X]) continue;
    const uint8_t* row = s.Row(p.Y);
    int l = p.X, r = p.X;
    while (l > 0 && !mark[l - 1] && inside(row, l - 1)) --l;
    while (r + 1 < w && !mark[r + 1] && inside(row, r + 1)) ++r;
    std::memset(mark + l, 1, size_t(r - l + 1));
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
    for (int ny : {p.Y - 1, p.Y + 1}) {
      if (ny < 0 || ny >= h) continue;
      const uint8_t* nrow = s.Row(ny);
      const uint8_t* nmark = filled.data() + size_t(ny) * size_t(w);
      bool inRun = false;
      for (int px = l; px <= r; ++px) {
        bool open = !nmark[px] && inside(nrow, px);
        if (open && !inRun) stack.push_back({px, ny});
        inRun = open;
      }
    }
  }
  if (Brush.Style != bsClear) {
    for (int py = top; py <= bottom; ++py) {
      const uint8_t* mark = filled.data() + size_t(py) * size_t(w);
      uint8_t* row = s.Row(py);
      for (int px = 0; px < w; ++px)
        if (uint32_t b; mark[px] && BrushBgrAt(Brush, Background, px, py, b)) s.Put(row, px, b);
    }
  }
  owner_.Changed();
}
