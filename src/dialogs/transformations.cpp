#include "dialogs/transformations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "dialogs/command_codes.h"
#include "pixel/gaussian_blur.h"
#include "pixel/pixel_conventions.h"
#include "pixel/pixlib.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A new 24-bit picture of w x h in one colour.
void NewFilled(TBitmap& b, int w, int h, TColor colour) {
  b.SetSize(0, 0);
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  pixel::FillRectColor(b, {0, 0, w, h}, colour);
}

// The bevel of one side: a relief of the source shifted by (dx, dy) shades
// the picture.
void BevelSide(Tmypix& pix, TBitmap& picture, const TBitmap& source, int dx, int dy, int bump, int amount, int side) {
  TBitmap relief(source.Width(), source.Height(), pf24bit);
  pix.MakeBevelMask(relief, source, dx, dy, bump);
  pix.ShadeByMask(picture, relief, amount, side);
}

// Drop Shadow: a margin on the side the shadow falls to, the shadow blurred
// under the picture.
void DropShadow(Tmypix& pix, const TTransformInputs& in, TBitmap& p, TBitmap* t) {
  const int w = p.Width(), h = p.Height();
  const int m = std::min(w, h);
  const auto& v = in.Values;
  const int dx = Round(m * v[0] / 100.0), dy = Round(m * v[1] / 100.0);
  const int r = Round(m * v[2] / 1000.0);
  const int tr = v[3];
  const int g = 2 * r;
  const int nw = w + std::abs(dx) + g, nh = h + std::abs(dy) + g;
  const int left = dx >= 0 ? dx : g, top = dy >= 0 ? dy : g;
  const int px = left - dx, py = top - dy;  // where the picture goes
  TBitmap n;
  if (!t) {
    // The shadow: the margin colour darkened by the transparence.
    const TColor c = in.BackColor;
    const TColor shadow =
        RGB(Round(GetRValue(c) * tr / 100.0), Round(GetGValue(c) * tr / 100.0), Round(GetBValue(c) * tr / 100.0));
    NewFilled(n, nw, nh, c);
    pixel::FillRectColor(n, {left, top, left + w, top + h}, shadow);
    GaussianBlurBitmap(n, r);
    pixel::DrawBitmapAt(n, px, py, p);
    p.Assign(n);
    return;
  }
  // A layer's shadow is black; its colour goes over black and its shadow is
  // made of its own transparency.
  TBitmap layer;
  layer.Assign(p);
  TBitmap grey;
  grey.Assign(*t);
  pix.MergeAlpha(layer, grey);
  NewFilled(n, nw, nh, clBlack);
  pix.DrawLayer(n, layer, 0, px, py, pbmNormal, true);
  p.Assign(n);

  NewFilled(n, nw, nh, clWhite);
  pix.BlendBitmap(pbmNormal, *t, n, left, top, tr);
  GaussianBlurBitmap(n, r);
  TBitmap self;
  self.Assign(*t);
  grey.Assign(*t);
  pix.MergeAlpha(self, grey);
  pix.DrawLayer(n, self, 0, px, py, pbmNormal, true);
  t->Assign(n);
}

// One pass of the codes that treat the colour and the transparency alike.
void Geometric(Tmypix& pix, int code, TBitmap& b, const TTransformInputs& in, int waveAmplitude, int wavePeriod,
               TColor borderColour, const std::array<int, 4>& borders) {
  const auto& v = in.Values;
  switch (code) {
    case tcFlipHorizontal: pix.FlipHorizontal(b); break;
    case tcFlipVertical: pix.FlipVertical(b); break;
    case tcWave:
      pix.AddBorders(b, 0, waveAmplitude, 0, waveAmplitude, clWhite);
      pix.Wave(b, 0, 0, b.Width(), b.Height(), waveAmplitude, wavePeriod, true);
      break;
    case tcWhirlpool: pix.Whirlpool(b, true, -v[0] / 6.0 / kPi); break;
    case tcSkew: pix.Skew(b, true, -v[0] * kPi / 180); break;
    case tcAddBorders: pix.AddBorders(b, borders[0], borders[1], borders[2], borders[3], borderColour); break;
    case tcRotate: {
      const double angle = -v[0] / 3600.0 * 2 * kPi;
      if (IsExactTurn(v[0]))
        pix.Rotate(b, true, angle, b.Width() / 2, b.Height() / 2);
      else
        pix.RotateSmooth(b, true, angle, b.Width() / 2, b.Height() / 2);
      break;
    }
    case tcMakeSeamless: pix.MakeSeamless(b, v[0]); break;
    default: break;
  }
}

}  // namespace

bool IsExactTurn(int tenths) { return std::abs(tenths) == 900 || std::abs(tenths) == 1800; }

void TransformPicture(Tmypix& pix, const TTransformInputs& in, TBitmap& p, TBitmap* t) {
  if (in.Code < 0 || in.Code > tcDropShadow || p.Empty()) return;
  p.SetPixelFormat(pf24bit);
  if (t) t->SetPixelFormat(pf24bit);
  const double s = in.Scale;
  const auto& v = in.Values;
  // Sizes in pixels follow the working picture's scale.
  const int a = Round(v[0] * s);
  const int waveAmplitude = 3 * a;
  const int wavePeriod = Round(p.Width() * v[1] / 100.0);
  const std::array<int, 4> borders{Round(v[0] * s), Round(v[1] * s), Round(v[2] * s), Round(v[3] * s)};

  switch (in.Code) {
    case tc3DBevel: {
      const int j = Round(v[0] * s), k = Round(v[1] * s);
      // The bevel follows the layer's outline, or the picture's edges.
      TBitmap source;
      if (t) {
        source.Assign(*t);
      } else {
        NewFilled(source, p.Width(), p.Height(), clBlack);
      }
      BevelSide(pix, p, source, j, k, in.Bump, Round(v[2] * 2.25) + 25, 0);
      BevelSide(pix, p, source, -j, -k, in.Bump, Round(v[3] * 2.25) + 25, 1);
      return;
    }
    case tcDropShadow:
      DropShadow(pix, in, p, t);
      return;
    default:
      Geometric(pix, in.Code, p, in, waveAmplitude, wavePeriod, clWhite, borders);
      // Added borders are opaque on a layer; everything else uncovered (white)
      // is invisible.
      if (t) Geometric(pix, in.Code, *t, in, waveAmplitude, wavePeriod, clBlack, borders);
      return;
  }
}

void JoinSideBySide(TBitmap& colour, const TBitmap& transparency) {
  const int w = colour.Width();
  colour.SetPixelFormat(pf24bit);
  colour.SetWidth(2 * w);
  pixel::DrawBitmapAt(colour, w, 0, transparency);
}

void SplitSideBySide(TBitmap& colour, TBitmap& transparency) {
  colour.SetPixelFormat(pf24bit);
  const int half = colour.Width() / 2;
  transparency.SetSize(0, 0);
  transparency.SetPixelFormat(pf24bit);
  transparency.SetSize(half, colour.Height());
  pixel::DrawBitmapAt(transparency, -half, 0, colour);
  colour.SetWidth(half);
}
