// Relief and texture effects (emboss, erosion, trace, texturize, paper
// canvas) and the small routines of the drawing tools and the text
// renderer: brush strokes along a polyline, regular polygon points, the box
// of rotated text and snapping to the grid.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "pixel/effect_frame.h"
#include "pixel/pixlib.h"
#include "pixel/sharpen_noise.h"
#include "platform/notice.h"

using namespace pixel;

void Tmypix::Emboss(TBitmap& picture, int stepX, int stepY, int left, int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  const AreaCopy copy(picture, a);
  const TRect& r = a.rect;
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    // The partner stepX, stepY away, or the pixel's own column or row where
    // that leaves the rectangle.
    const int64_t qx = int64_t(x) + stepX, qy = int64_t(y) + stepY;
    const uint8_t* q = copy.At(qx >= r.Left && qx < r.Right ? int(qx) : x, qy >= r.Top && qy < r.Bottom ? int(qy) : y);
    const uint8_t* self = copy.At(x, y);
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(((255 - q[c]) + self[c]) >> 1);
  });
}

void Tmypix::Erosion(int kind, TBitmap& picture, int left, int top, int right, int bottom, int amount) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty()) return;
  const double t = (200.0 - 2 * amount) / 100 + 1, q = amount / 100.0 + 2, weight = amount / 100.0;
  // At amount 150 (t) or -200 (q) the pass's divisor is 0: no pass is defined.
  if ((kind == 0 && q == 0) || (kind != 0 && t == 0)) return;
  const TRect& r = a.rect;
  const int bpp = a.bpp;
  const auto store = [](double v) { return uint8_t(Round(std::clamp(v, 0.0, 1.0) * 255)); };
  // Horizontal pass: C the pixel, its right neighbour Rt and left one Lt.
  if (kind >= 0 && kind <= 2 && r.Width() >= 3) {
    const AreaCopy copy(picture, a);
    EffectArea inner = a;
    inner.rect.Left += 1;
    inner.rect.Right -= 1;
    ForEachPixelAt(picture, inner, [&](uint8_t* p, int x, int y) {
      const uint8_t* s = copy.At(x, y);
      for (int c = 0; c < 3; ++c) {
        const double C = s[c] / 255.0, Rt = s[bpp + c] / 255.0, Lt = s[c - bpp] / 255.0;
        const double v = kind == 0 ? (C * weight + Rt + Lt) / q : kind == 1 ? C + (C - Rt) / t : C - std::fabs(Rt - C) / t;
        p[c] = store(v);
      }
    });
  }
  // Vertical pass over the horizontal result: C, N1, N2 from the rows y - 1,
  // y and y + 1 (kind 0), or the pixel and the one below (kinds 4 and 5,
  // whose copy is shifted up by one row).
  if ((kind == 0 || kind == 4 || kind == 5) && r.Height() >= 3) {
    const AreaCopy copy(picture, a);
    const int shift = kind == 0 ? 0 : 1;
    EffectArea inner = a;
    inner.rect.Top += 1;
    inner.rect.Bottom -= 1;
    ForEachPixelAt(picture, inner, [&](uint8_t* p, int x, int y) {
      const uint8_t* c0 = copy.At(x, y - 1 + shift);
      const uint8_t* c1 = copy.At(x, y + shift);
      for (int c = 0; c < 3; ++c) {
        const double C = c0[c] / 255.0, N1 = c1[c] / 255.0;
        double v;
        if (kind == 0)
          v = (C * weight + N1 + copy.At(x, y + 1)[c] / 255.0) / q;
        else if (kind == 4)
          v = C + (C - N1) / t;
        else
          v = C - std::fabs(N1 - C) / t;
        p[c] = store(v);
      }
    });
  }
}

void Tmypix::Trace(TBitmap& picture, int left, int top, int right, int bottom, int darkening, int threshold,
                   int passCount) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const TRect& r = a.rect;
  if (r.IsEmpty() || r.Height() < 3) return;  // no row between the first and the last
  // The copy of the picture from the rectangle's left edge, grey and
  // median-cleaned over the rectangle. It reaches two columns past the first
  // inner one, so that a rectangle narrower than 3 columns still has its one
  // processed column (Left + 1) and that column's right neighbour; past the
  // picture's right edge there is nothing to read.
  const int copyRight = std::min(std::max(r.Right, r.Left + 3), picture.Width());
  TBitmap grey(copyRight - r.Left, r.Height(), pf24bit);
  DrawBitmapAt(grey, -r.Left, -r.Top, picture);
  GrayscaleAverage(grey, 0, 0, r.Width(), r.Height());
  const EffectArea rectOfCopy{TRect{0, 0, r.Width(), r.Height()}, 3};
  for (int i = 0; i < passCount; ++i)
    if (!RankFilterPass(grey, rectOfCopy, kRankMedian, 100)) break;  // stable: more passes change nothing
  // Columns Left + 1 to Right - 3 (at least one), rows Top + 1 to Bottom - 2.
  EffectArea inner = a;
  inner.rect = IntersectRect({r.Left + 1, r.Top + 1, std::max(r.Right - 2, r.Left + 2), r.Bottom - 1},
                             {0, 0, copyRight - 1, picture.Height()});
  darkening = std::clamp(darkening, -255, 255);  // a negative one lightens, up to white
  // The grey of a copy pixel (its channels are equal inside the rectangle).
  const auto greyAt = [&](int x, int y) {
    const uint8_t* g = grey.ScanLine(y - r.Top) + size_t(x - r.Left) * 3;
    return (g[0] + g[1] + g[2]) / 3;
  };
  ForEachPixelAt(picture, inner, [&](uint8_t* p, int x, int y) {
    const int g = greyAt(x, y);
    if (std::abs(g - greyAt(x + 1, y)) > threshold || std::abs(g - greyAt(x, y + 1)) > threshold)
      for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] - darkening);
  });
}

void Tmypix::Texturize(TPixelBlendMode mode, TBitmap& picture, const TBitmap& texture, int strength, int left,
                       int top, int right, int bottom) {
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  if (a.Empty() || texture.Empty()) return;
  const ColourReader tex(texture);
  const int tw = texture.Width(), th = texture.Height();
  mode = std::max(mode, 0);
  const int transparency = 100 - BoundStrength(strength);
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    // The texture's grid is anchored at the picture's origin.
    const uint8_t* t = tex.Pixel(x % tw, y % th);
    WriteRgb(p, Blend(*this, mode, transparency, ReadRgb(t), ReadRgb(p)));
  });
}

void Tmypix::PaperCanvas(TBitmap& picture, TBitmap& texture, int amount, int left, int top, int right,
                         int bottom, int stepX, int stepY) {
  if (texture.Empty()) return;
  // The texture itself becomes the relief: the caller gets it back embossed,
  // grey and with the contrast applied.
  const int w = texture.Width(), h = texture.Height();
  Emboss(texture, stepX, stepY, 0, 0, w, h);
  GrayscaleAverage(texture, 0, 0, w, h);
  PixelOperation(2, texture, 0, 0, w, h, amount);
  Texturize(pbmStamp, picture, texture, amount, left, top, right, bottom);
}

namespace {

// min(255, round(sqrt(((R + G + B) / 3) / 255) x 255)) by R + G + B.
std::array<uint8_t, 766> TextureBrightness() {
  std::array<uint8_t, 766> t{};
  for (int s = 0; s < 766; ++s) t[size_t(s)] = uint8_t(std::min(255, Round(std::sqrt(s / 3.0 / 255) * 255)));
  return t;
}

}  // namespace

void Tmypix::PaintBrushStroke(const std::vector<TPoint>& points, int spacing, double density, const TBitmap& brush,
                              bool useTexture, const TBitmap& texture, TBitmap& target) {
  if (points.empty() || brush.Empty()) return;
  const EffectArea area = WholePicture(target);
  if (area.Empty()) return;
  const TBusyCursorScope busy;
  const ColourReader brushPixels(brush);
  const bool textured = useTexture && !texture.Empty();
  const ColourReader texturePixels(textured ? texture : brush);
  const std::array<uint8_t, 766> bright = TextureBrightness();
  const int r = brush.Width() / 2, W = target.Width(), H = target.Height(), bpp = area.bpp;

  const auto dab = [&](int64_t X, int64_t Y) {
    // Target rows max(0, Y - r) .. min(H - 1, Y + r) - 1, columns likewise;
    // the brush pixel of a target pixel lies r up and left of the centre.
    const int64_t y0 = std::max<int64_t>(0, Y - r), y1 = std::min<int64_t>(H - 1, Y + r);
    const int64_t x0 = std::max<int64_t>(0, X - r), x1 = std::min<int64_t>(W - 1, X + r);
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t by = y - (Y - r);
      if (by >= brush.Height()) break;
      uint8_t* p = target.ScanLine(int(y)) + size_t(x0) * bpp;
      for (int64_t x = x0; x < x1; ++x, p += bpp) {
        if (density < 1 && !(RandomFloat() <= density)) continue;
        int F = brushPixels.Pixel(int(x - (X - r)), int(by))[2];
        if (textured) {
          const uint8_t* t = texturePixels.Pixel(int(x % texture.Width()), int(y % texture.Height()));
          F = std::min(255, bright[size_t(t[0] + t[1] + t[2])] * (255 - F) / 255 + F);
        }
        // Black brush pixels paint white fully, white ones not at all.
        WriteRgb(p, Blend(*this, pbmNormal, Round(F / 2.55), {255, 255, 255}, ReadRgb(p)));
      }
    }
  };

  const auto segment = [&](TPoint p0, TPoint p1) {
    const int64_t x0 = p0.X, y0 = p0.Y, x1 = p1.X, y1 = p1.Y;
    const int64_t steps = Round64(double(std::max(std::llabs(x0 - x1), std::llabs(y0 - y1))) / std::max(spacing, 1)) + 1;
    const double dx = double(x1 - x0) / steps, dy = double(y1 - y0) / steps;
    const double slope = x0 != x1 ? double(y1 - y0) / double(x1 - x0) : 0;
    // Only the steps whose dab can reach the target: the dab centre lies
    // near P1 - v (dx, dy), within r and a pixel of rounding of the target.
    int64_t vFirst = 1, vLast = steps;
    const auto keep = [&](int64_t end, double d, int64_t size) {
      if (d == 0) {
        if (end < -r - 2 || end > size + r + 1) vLast = 0;
        return;
      }
      double a = (end - (size + r + 2)) / d, b = (end + r + 2) / d;
      if (a > b) std::swap(a, b);
      vFirst = std::max<int64_t>(vFirst, int64_t(std::max(std::floor(a) - 1, -1.0)));
      vLast = std::min<int64_t>(vLast, int64_t(std::min(std::ceil(b) + 1, double(steps))));
    };
    keep(x1, dx, W);
    keep(y1, dy, H);
    // From P0 up to one step before P1; the next segment starts at P1.
    for (int64_t v = vLast; v >= vFirst; --v) {
      int64_t X, Y;
      if (x0 == x1 || y0 == y1) {
        X = x1 - Round64(v * dx);
        Y = y1 - Round64(v * dy);
      } else if (std::llabs(y0 - y1) < std::llabs(x0 - x1)) {
        X = x1 - Round64(v * dx);
        Y = Round64(slope * double(X - x0)) + y0;
      } else {
        Y = y1 - Round64(v * dy);
        X = Round64(double(Y - y0) / slope) + x0;
      }
      dab(X, Y);
    }
  };

  // Dabs come from segments only: a lone point, like the last point of any
  // polyline, gets none.
  for (size_t i = 0; i + 1 < points.size(); ++i) segment(points[i], points[i + 1]);
  target.Changed();
}

void Tmypix::RegularPolygonPoints(std::vector<TPoint>& points, double angle, int n, int centreX, int centreY,
                                  double radiusX, double radiusY) {
  points.clear();
  if (n < 1) return;
  const double A = angle * std::numbers::pi / 180, ca = std::cos(A), sa = std::sin(A);
  points.resize(size_t(n) + 1);
  for (int l = 0; l < n; ++l) {
    const double t = 2 * std::numbers::pi / n * l;
    const double ex = radiusX * std::cos(t), ey = radiusY * std::sin(t);
    points[size_t(l)] = {RoundClamped(centreX + ca * ex - sa * ey, INT32_MIN, INT32_MAX),
                         RoundClamped(centreY + sa * ex + ca * ey, INT32_MIN, INT32_MAX)};
  }
  points[size_t(n)] = points[0];  // closes the outline
}

void Tmypix::RotatedTextBounds(double angle, int width, int height, int& boxWidth, int& boxHeight, int& originX,
                               int& originY) {
  if (!std::isfinite(angle)) angle = 0;
  const double w = width, h = height, m = std::fabs(angle), rad = std::numbers::pi / 180;
  const auto round = [](double v) { return RoundClamped(v, INT32_MIN, INT32_MAX); };
  if (m <= 90) {
    const double c = std::cos(m * rad), s = std::sin(m * rad);
    boxWidth = round(w * c + h * s);
    boxHeight = round(h * c + w * s);
    originX = angle > 0 ? round(h * s) : 0;
    originY = angle > 0 ? 0 : round(w * s);
  } else {
    const double g = (m - 90) * rad, c = std::cos(g), s = std::sin(g);
    boxWidth = round(w * s + h * c);
    boxHeight = round(h * s + w * c);
    originX = angle > 0 ? boxWidth : round(boxWidth - h * c);
    originY = angle > 0 ? round(h * s) : boxHeight;
  }
}

void Tmypix::SnapToGrid(int& x, int& y, int stepX, int stepY) {
  const auto snap = [](int v, int step) -> int {
    // A step of 0 (or below) divides by 0.001: 0 snaps to 0, and a
    // negative step scales the position by -1000 times its size.
    const double s = step * std::nearbyint(v / std::max(double(step), 0.001));
    return int(std::clamp(s, double(INT32_MIN), double(INT32_MAX)));
  };
  x = snap(x, stepX);
  y = snap(y, stepY);
}
