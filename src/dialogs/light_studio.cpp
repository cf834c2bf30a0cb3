/*
 * Computes the Light studio's light on a 24-bit working picture: a nova drawn pixel by pixel from
 * a seeded spoke table, or a ray or spot handed to the pixel library, followed by the global light
 * as a gamma pass. ApplyLight scales the slider positions by the inputs' scale and chooses the
 * effect; LightRanges derives the sliders' bounds from the base size.
 */
#include "dialogs/light_studio.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "pixel/pixlib.h"
#include "platform/parallel.h"

namespace {

// Truncation toward zero kept inside an int's range (the core's weights can
// be large).
int TruncClamped(double v) { return int(std::clamp(v, -1e9, 1e9)); }

}  // namespace

std::vector<double> SuperNovaSpokes(int n) {
  // A generator of its own (integers 1 .. 2147483646), so the program's
  // sequence goes on untouched.
  std::minstd_rand draw(kSuperNovaSeed);
  // A negative count gives an empty table, which DrawSuperNova then leaves alone.
  std::vector<double> table(size_t(std::max(0, n)));
  for (double& r : table) {
    double sum = 0;
    // Each draw is divided by 2147483647, one above the generator's maximum, so every term stays
    // strictly between 0 and 1.
    for (int i = 0; i < 6; ++i) sum += double(draw()) / 2147483647.0;
    r = sum / 6;
  }
  return table;
}

uint8_t SuperNovaChannel(int source, int colour, double c, double spoke) {
  int p;
  // Inside the core the source byte is dropped; outside it c is the colour's share of a linear
  // mix, e.g. c = 0.5 with source 100 and colour 200 gives 150.
  if (c > 1) {
    p = std::clamp(TruncClamped(colour * c), 0, 255);
  } else {
    const double a = std::clamp(c, 0.0, 1.0);
    p = TruncClamped(source * (1 - a) + colour * a);
  }
  // The spoke adds up to 255 on top, weighted by spoke x c clamped to 1, before the final clamp to
  // a byte.
  p = TruncClamped(255 * std::clamp(spoke * c, 0.0, 1.0) + p);
  return uint8_t(std::clamp(p, 0, 255));
}

void DrawSuperNova(TBitmap& bitmap, TColor colour, int cx, int cy, int radius, const std::vector<double>& spokes) {
  if (radius < 1 || spokes.empty() || bitmap.Empty()) return;
  bitmap.SetPixelFormat(pf24bit);
  const int n = int(spokes.size());
  // Ordered as the bytes of a 24-bit scan line: blue, green, red.
  const int col[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
  const double twoPi = 2 * std::numbers::pi;
  const int w = bitmap.Width();
  ParallelRows(0, bitmap.Height(), [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      uint8_t* p = bitmap.ScanLine(y);
      const double v = double(y - cy) / radius;
      for (int x = 0; x < w; ++x, p += 3) {
        const double u = double(x - cx) / radius;
        const double l = std::sqrt(u * u + v * v);
        // atan2(u, v) divided by 2π runs over -0.5 .. 0.5, so t runs over about 0.01n .. 1.01n;
        // the double modulo below folds the top end back to spoke 0 and keeps i in 0 .. n-1.
        const double t = (std::atan2(u, v) / twoPi + 0.51) * n;
        const double whole = std::floor(t);
        const double f = t - whole;
        const int i = ((int(whole) % n) + n) % n;
        const int j = (i + 1) % n;
        // Neighbouring spokes are mixed by the fraction f, so spoke n-1 blends into spoke 0 at the
        // wrap.
        const double mixed = (1 - f) * spokes[size_t(i)] + f * spokes[size_t(j)];
        const double spoke = mixed * mixed;
        // The 0.001 keeps the centre finite: at l = 0, c is 900; at one radius it is about 0.9.
        const double c = 0.9 / (l + 0.001);
        for (int k = 0; k < 3; ++k) p[k] = SuperNovaChannel(p[k], col[k], c, spoke);
      }
    }
  });
  bitmap.Changed();
}

void DrawSuperNova(TBitmap& bitmap, int red, int green, int blue, int cx, int cy, int radius, int spokes, int, int,
                   int) {
  const std::vector<double> table = SuperNovaSpokes(std::max(1, spokes));
  DrawSuperNova(bitmap, RGB(uint8_t(red), uint8_t(green), uint8_t(blue)), cx, cy, std::max(1, radius), table);
}

// Position 0 gives base 1.05, so the exponent 1.05 / base is 1 and nothing changes; the floor of
// 0.001 only applies to positions below -104.
double GlobalLightBase(int g) { return std::max(g / 100.0 + 1.05, 0.001); }

void ApplyLight(Tmypix& pix, const TLightInputs& in, TBitmap& picture, const TRect& r) {
  picture.SetPixelFormat(pf24bit);
  const double s = in.Scale;
  const auto& S = in.S;
  // Slider positions are in base pixels; a scale below 1 maps them onto the smaller fit-view
  // picture.
  const int spotX = Round(S[0] * s), spotY = Round(S[1] * s);
  const int size = Round(S[3] * s);
  // Percent colour 30 gives a fraction of 0.7.
  const double fraction = 1 - S[6] / 100.0;
  // An empty or inverted region skips the ray, the spot and the global light; the nova ignores the
  // region.
  const bool region = r.Left < r.Right && r.Top < r.Bottom;
  switch (in.Effect) {
    case leDoubleRay:
      if (region)
        pix.LightEffect(1, picture, r.Left, r.Top, r.Right, r.Bottom, S[5], spotX, spotY, 2, 1, size, S[4], S[2],
                        in.Colour, fraction);
      break;
    case leEllipticSpot:
      if (region)
        pix.LightEffect(0, picture, r.Left, r.Top, r.Right, r.Bottom, S[5], spotX, spotY, Round(S[4] * s), size, 1, 1,
                        -S[2], in.Colour, fraction);
      break;
    case leSuperNova:
      // A radius that the preview's scale rounds to 0 is still a radius of a
      // pixel: the preview shows the nova that "Apply" makes.
      DrawSuperNova(picture, GetRValue(in.Colour), GetGValue(in.Colour), GetBValue(in.Colour), spotX, spotY, size, S[4], 0,
                    0, 0);
      break;
    default:
      break;
  }
  // Global light position 0 skips the gamma pass entirely.
  if (S[7] != 0 && region) {
    const double base = GlobalLightBase(S[7]);
    pix.GammaRGB(picture, r.Left, r.Top, r.Right, r.Bottom, base, 1.05, 1.05, 1.05);
  }
}

TLightRanges LightRanges(int effect, int a, int b) {
  TLightRanges out{};
  // The spot may lie up to 30% of the base outside each side: a = 1000 gives -300 .. 1300.
  out.XMin = -Round(0.3 * a);
  out.XMax = a + Round(0.3 * a);
  out.YMin = -Round(0.3 * b);
  out.YMax = b + Round(0.3 * b);
  const double d = std::sqrt(double(a) * a + double(b) * b);
  switch (effect) {
    case leDoubleRay:
      // For a 300 x 400 base the diagonal is 500, so the ray width is at most 125 and the opening
      // at most 20.
      out.SizeMax = Round(d / 4);
      out.FifthMax = 20;
      break;
    case leEllipticSpot:
      out.SizeMax = Round(d);
      out.FifthMax = out.SizeMax;
      break;
    default:
      // The nova's radius is at most a sixth of the diagonal and its spikes at most 150.
      out.SizeMax = Round(d / 6);
      out.FifthMax = 150;
      break;
  }
  return out;
}
