// Light effects: light spots and rays, the split-light curve, the bevel
// bands of "Buttonize" and the 3D bevel made from a mask.
#include "pixel/light_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "pixel/effect_frame.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixlib.h"

using namespace pixel;

namespace light {

int MulDiv(int a, int b, int c) {
  int64_t num = int64_t(a) * b, den = c;
  if (den < 0) num = -num, den = -den;
  return int((num >= 0 ? num + den / 2 : num - den / 2) / den);
}

LightShape::LightShape(int kind, double angleDegrees, double firstHalfAxis, double secondHalfAxis, double rayWidth,
                       double raySpread, double pictureSpan)
    : kind_(kind) {
  const double u = angleDegrees * std::numbers::pi / 180;
  if (kind == 0) {
    cos_ = std::cos(u), sin_ = std::sin(u);
    const double f = std::max(secondHalfAxis, firstHalfAxis);
    e2_ = firstHalfAxis * firstHalfAxis;
    f2_ = f * f;
  } else if (std::abs(angleDegrees) == 90) {
    o_ = 100, t_ = 0;  // a nearly vertical ray instead of an infinite slope
  } else {
    o_ = std::tan(u), t_ = std::tan(u - std::numbers::pi / 2);
  }
  spread_ = raySpread;
  span_ = pictureSpan != 0 ? pictureSpan : 1;
  width_ = std::max(1.0, rayWidth);
}

float LightShape::operator()(double dx, double dy) const {
  double a = 1;
  if (kind_ == 0) {
    if (e2_ > 0) {
      const double F = cos_ * dy + sin_ * dx, G = cos_ * dx - sin_ * dy;
      // K is the squared distance to the ellipse's edge along this direction.
      const double K = f2_ + F * F * (1 - f2_ / e2_);
      if (K > 0) a = std::min(F * F + G * G, K) / K;
    }
  } else {
    // The foot of the perpendicular from the pixel to the ray's axis.
    const double E = (dy - t_ * dx) / (o_ - t_), F = o_ * E;
    const double d = std::sqrt((E - dx) * (E - dx) + (F - dy) * (F - dy));
    const double s = std::sqrt(E * E + F * F);
    const double q = d / ((s * spread_ / span_ * 2 + 1) * width_);
    a = q * q;
  }
  if (!(a >= 0)) a = 1;  // not a number: no light
  // The strength is kept in single precision; A itself is not rounded first.
  return float(std::sqrt(1 - std::min(a, 1.0)));
}

}  // namespace light

void Tmypix::LightEffect(int kind, TBitmap& picture, int left, int top, int right, int bottom, int whiteIntensity,
                         double centreX, double centreY, double secondHalfAxis, double firstHalfAxis,
                         double rayWidth, double raySpread, double angleDegrees, TColor color, double colorFactor) {
  if (kind != 0 && kind != 1) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  const light::LightShape shape(kind, angleDegrees, firstHalfAxis, secondHalfAxis, rayWidth, raySpread,
                                double(picture.Width()) + picture.Height());
  const int k[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  const double coloured = 1 - colorFactor;
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    const double s = shape(x - centreX, y - centreY);
    for (int c = 0; c < 3; ++c) {
      const int c1 = Round(p[c] + coloured * s * k[c]);
      p[c] = ClampByte(std::min(Round(c1 + whiteIntensity * s), 255));
    }
  });
}

int Tmypix::SineTable(int i) { return Round(std::sin(i / 255.0 * std::numbers::pi / 2) * 255); }

void Tmypix::SplitLight(TBitmap& picture, int left, int top, int right, int bottom, int passCount, double x) {
  if (passCount <= 0) return;
  const EffectArea a = PrepareEffect(picture, left, top, right, bottom);
  // Every pass maps each channel value through the same curve: the passes
  // compose into one table.
  ChannelTable t = IdentityTable();
  for (int pass = 0; pass < passCount; ++pass)
    for (uint8_t& v : t) v = ClampByte(Round(v * x + (1 - x) * SineTable(v)));
  ApplyChannelTables(picture, a, t, t, t);
}

namespace {

// One bevel band: every pixel it covers is moved toward the band colour by
// its ramp (MulDiv of the step over w - 1), then blended back at 50 percent.
struct BevelBand {
  Tmypix& pix;
  TBitmap& cut;
  int bpp, w;

  // toward: true adds MulDiv(step, colour - value) (the colour at the last
  // step); false starts at the colour: colour + MulDiv(step, value - colour).
  void Pixel(int x, int y, int step, const Rgb& colour, bool toward) {
    uint8_t* p = cut.ScanLine(y) + size_t(x) * bpp;
    const Rgb in = ReadRgb(p);
    const auto ramp = [&](int v, int c) {
      return toward ? v + light::MulDiv(step, c - v, w - 1) : c + light::MulDiv(step, v - c, w - 1);
    };
    const Rgb moved{ramp(in.r, colour.r), ramp(in.g, colour.g), ramp(in.b, colour.b)};
    WriteRgb(p, Blend(pix, pbmNormal, 50, moved, in));
  }
};

}  // namespace

void Tmypix::Buttonize(TBitmap& picture, const TRect& rect, int bandWidth, int lightPosition, TColor color) {
  // A band needs at least two steps for its ramp (w - 1 divides it).
  const int w = bandWidth;
  if (w < 2 || lightPosition < 0 || lightPosition > 4 || rect.IsEmpty()) return;
  EnsureColorFormat(picture);

  double h, l, s;
  RGBToHSL(GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0, h, l, s);
  const double bright = std::max(l, 0.75);
  double er, eg, eb;
  HSLToRGB(h, bright, s, er, eg, eb);
  const Rgb E{Round(er * 255), Round(eg * 255), Round(eb * 255)};
  const int g = lightPosition == 0 ? 0 : 255 - Round(bright * 255);
  const Rgb D{g, g, g};
  // Band colours (right, left, bottom, top) by light position.
  const Rgb bands[5][4] = {{D, D, D, D}, {E, D, D, E}, {D, E, D, E}, {E, D, E, D}, {D, E, E, D}};
  const Rgb& rightC = bands[lightPosition][0];
  const Rgb& leftC = bands[lightPosition][1];
  const Rgb& bottomC = bands[lightPosition][2];
  const Rgb& topC = bands[lightPosition][3];

  // The rectangle cut out of the picture (parts outside the picture stay white
  // and never come back).
  TBitmap cut(rect.Width(), rect.Height(), picture.PixelFormat());
  DrawBitmapAt(cut, -rect.Left, -rect.Top, picture);
  const int W = cut.Width(), H = cut.Height();
  BevelBand band{*this, cut, ColorBytesPerPixel(cut), w};

  // Right band: columns W - w + n, the colour at the picture's edge.
  for (int y = 0; y < H; ++y)
    for (int n = std::max(0, w - W); n < w; ++n) band.Pixel(W - w + n, y, n, rightC, true);
  // Left band: columns n, the colour at the outer edge.
  for (int y = 0; y < H; ++y)
    for (int n = 0; n < std::min(w, W); ++n) band.Pixel(n, y, n, leftC, false);
  // Bottom band: rows H - w + a, a trapezoid widening toward the edge.
  for (int a = std::max(0, w - H); a < w; ++a)
    for (int x = std::max(0, w - a); x <= std::min(W - 1, W + a - w - 1); ++x)
      band.Pixel(x, H - w + a, a, bottomC, true);
  // Top band: rows a, columns a to W - a - 1.
  for (int a = 0; a < std::min(w, H); ++a)
    for (int x = a; x <= W - a - 1; ++x) band.Pixel(x, a, a, topC, false);

  DrawBitmapAt(picture, rect.Left, rect.Top, cut);
}

void Tmypix::MakeBevelMask(TBitmap& relief, const TBitmap& mask, int dx, int dy, double blurPercent) {
  TBitmap source;
  CopyAs24(mask, source);
  TBitmap copy;
  copy.Assign(source);
  const int W = copy.Width(), H = copy.Height();
  Negative(copy, 0, 0, W, H);
  // Source pixels whose shifted position lies inside the mask; each shifted
  // position belongs to one source pixel, so rows may run in any order.
  const int x0 = dx < 1 ? std::abs(dx) : 0, x1 = dx < 1 ? W : W - dx;
  const int y0 = dy < 1 ? std::abs(dy) : 0, y1 = dy < 1 ? H : H - dy;
  if (x0 < x1 && y0 < y1) {
    ParallelRowsByPixels(y0, y1, x1 - x0, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        const uint8_t* m = source.ScanLine(y);
        uint8_t* c = copy.ScanLine(y + dy);
        for (int x = x0; x < x1; ++x) {
          const uint8_t* mp = m + size_t(x) * 3;
          uint8_t* cp = c + size_t(x + dx) * 3;
          if (mp[2] < cp[2]) cp[0] = mp[0], cp[1] = mp[1], cp[2] = mp[2];
        }
      }
    });
  }
  relief.Assign(copy);
  GaussianBlurBitmap(relief, Round(blurPercent / 100 * (std::abs(dx) + std::abs(dy)) + 1));
}

void Tmypix::ShadeByMask(TBitmap& picture, const TBitmap& relief, int amount, int side) {
  const ColourReader r(relief);
  EffectArea a = WholePicture(picture);
  a.rect = IntersectRect(a.rect, r.Bounds());
  int k = Round(amount * 1.8);
  if (side == 1) k = -k;
  int add[256];
  for (int v = 0; v < 256; ++v) add[v] = Round(k * (v / 255.0));
  ForEachPixelAt(picture, a, [&](uint8_t* p, int x, int y) {
    const int d = add[r.Pixel(x, y)[2]];
    for (int c = 0; c < 3; ++c) p[c] = ClampByte(p[c] + d);
  });
}
