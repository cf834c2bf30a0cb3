// Text layers rendered onto a picture: the text is drawn in black on white
// into a work picture (turned, waved, and for antialiasing method 0 drawn
// larger, softened and scaled back), then blended in the layer's colour,
// the work picture's grey acting as the coverage. Method 1 instead smooths
// the blended text's edge in the picture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "pixel/effect_frame.h"
#include "pixel/pixlib.h"
#include "pixel/resize_crop.h"
#include "pixel/text_rendering.h"
#include "platform/canvas.h"

using namespace pixel;

void Tmypix::SetRotatedFont(TCanvas& canvas, double angle, int height, int width, bool rotated, const TFont& font) {
  const TFont source = font;  // the font may be the canvas's own
  TFont& f = canvas.Font;
  f.Name = source.Name;
  f.Style = source.Style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
  // 72 pixels per inch make the point size the pixel height, so that any
  // height survives exactly (positive: the cell, negative: the characters).
  f.PixelsPerInch = 72;
  f.SetHeight(height);
  f.Width = std::max(width, 0);
  // Escapement -10 x angle: positive angles turn the text clockwise. Only an
  // escapement past the int range is held at its end.
  f.Orientation = rotated ? int(std::clamp(std::nearbyint(-10 * angle), double(INT32_MIN), double(INT32_MAX))) : 0;
  f.Antialiased = true;
  f.Color = source.Color;
}

TTextSoftness TextSoftness(int fontHeight, int fontWidth, bool enlarge) {
  // The enlargement and the softening grow and shrink with the size.
  TTextSoftness t;
  t.k = std::min(20, RoundClamped((0.8 * fontHeight + 0.4 * fontWidth) / 2, INT32_MIN, INT32_MAX));
  t.s = enlarge ? std::min(2.3, (60 - 3.0 * t.k) / 100 + 1.6) : 1.0;
  t.e = std::min(100, Round(2.1 * t.k));
  return t;
}

namespace {

// A 1 x 1 picture whose canvas measures text in a font.
void MeasuringCanvas(TBitmap& work, const std::string& fontName, int fontHeight) {
  work.SetPixelFormat(pf24bit);
  work.SetSize(1, 1);
  TFont& f = work.Canvas().Font;
  f.Name = fontName;
  f.PixelsPerInch = 72;
  f.SetHeight(fontHeight);
}

}  // namespace

void Tmypix::MeasureRotatedText(int& width, int& height, const std::string& text, double angle, int fontWidth,
                                int fontHeight, const std::string& fontName) {
  TBitmap work;
  MeasuringCanvas(work, fontName, fontHeight);
  TCanvas& c = work.Canvas();
  SetRotatedFont(c, angle, fontHeight, fontWidth, false, c.Font);
  const int w = c.TextWidth(text), h = c.TextHeight(text);
  width = w;
  height = h;
  if (angle != 0) {
    // Only the angle is held as a single; the box is computed wide.
    const double a = float(angle / 180 * std::numbers::pi);
    const double cs = std::fabs(std::cos(a)), sn = std::fabs(std::sin(a));
    width = Trunc(cs * w + sn * h);
    height = Trunc(sn * w + cs * h);
  }
}

namespace {

// The blend of one text pixel: r is the work picture's red byte / 255 and
// t the transparency; o = t + r^2 (1 - t) of the picture's pixel stays.
inline double TextOpacityKept(double t, int red) {
  const double r = red / 255.0;
  return t + r * r * (1 - t);
}

}  // namespace

void Tmypix::DrawTextLayer(TBitmap& picture, int& boxWidth, int& boxHeight, int antialiasMode, bool antialias,
                           const std::string& text, const std::string& fontName, unsigned fontStyle, TColor color,
                           int x, int y, int fontHeight, int fontWidth, double angle, int waveAmplitude,
                           int wavePeriod, double transparency) {
  const bool rotated = angle != 0;
  const bool waved = waveAmplitude >= 1 && wavePeriod >= 1;
  const int method = rotated || waved ? 0 : antialiasMode;
  const bool enlarge = antialias && method == 0;
  const int A = waveAmplitude;  // the margin, even without a wave; a negative one narrows the box

  const TTextSoftness soft = TextSoftness(fontHeight, fontWidth, enlarge);
  const double s = soft.s;
  const int e = soft.e;

  TBitmap work(1, 1, pf24bit);
  TCanvas& c = work.Canvas();
  c.Font.Name = fontName;
  c.Font.Style = fontStyle;
  c.Font.Color = clBlack;
  SetRotatedFont(c, angle, fontHeight, fontWidth, rotated, c.Font);
  const std::string measured = text + "g";
  const auto boxOf = [&](int& w, int& h) {
    const auto plusMargins = [A](int64_t v) { return int(std::clamp<int64_t>(v + 2 * int64_t(A), INT32_MIN, INT32_MAX)); };
    w = plusMargins(c.TextWidth(measured));
    h = plusMargins(Round(1.16 * c.TextHeight(measured)));
  };
  int W0, H0;
  boxOf(W0, H0);
  int W = W0, H = H0;
  if (enlarge) {
    SetRotatedFont(c, angle, RoundClamped(s * fontHeight, INT32_MIN, INT32_MAX),
                   RoundClamped(s * fontWidth, INT32_MIN, INT32_MAX), rotated, c.Font);
    boxOf(W, H);
  }
  int ox = A, oy = A;
  if (rotated) RotatedTextBounds(angle, W, H, W, H, ox, oy);
  // A margin more negative than half the text leaves no box at all.
  W = std::max(W, 0);
  H = std::max(H, 0);

  work.SetSize(W, H);  // new pixels take the canvas brush: white
  c.Brush.Style = bsClear;
  c.TextOut(ox, oy, text);
  if (waved) WaveXY(work, 0, 0, W, H, A, wavePeriod, wavePeriod, true);
  // The coverage: the work picture, or for method 0 the softened work
  // picture scaled back to the box of the text's own size.
  const TBitmap* coverage = &work;
  TBitmap scaled(0, 0, pf24bit);
  if (enlarge && W > 0 && H > 0) {
    int fw = W0, fh = H0, unusedX, unusedY;
    if (rotated) RotatedTextBounds(angle, W0, H0, fw, fh, unusedX, unusedY);
    Soften(work, 0, 0, W, H, std::min(e + 15, 100));
    if (fw > 0 && fh > 0) {
      scaled.SetSize(fw, fh);
      BilinearScale(work, scaled, 3);
      coverage = &scaled;
    }
  }
  boxWidth = coverage->Width();
  boxHeight = coverage->Height();

  // Blend in the colour; with method 1 remember which pixels the text touches.
  // 0 or less (or not a number) is taken as 0. Above 1 the mix pushes the
  // colour away; it saturates long before a million, which keeps it finite.
  const double t = transparency > 0 ? std::min(transparency, 1e6) : 0;
  const auto end = [](int from, int size) { return int(std::min<int64_t>(int64_t(from) + size, INT32_MAX)); };
  const EffectArea area = PrepareEffect(picture, x, y, end(x, boxWidth), end(y, boxHeight));
  if (area.Empty()) return;
  const bool smoothEdges = antialias && method == 1;
  std::vector<uint8_t> marked(smoothEdges ? size_t(boxWidth) * size_t(boxHeight) : 0, 0);
  const int cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
  ForEachPixelAt(picture, area, [&](uint8_t* p, int px, int py) {
    const int wx = px - x, wy = py - y;
    const double o = TextOpacityKept(t, coverage->ScanLine(wy)[size_t(wx) * 3 + 2]);
    p[0] = ClampByte(Round(o * p[0] + (1 - o) * cb));
    p[1] = ClampByte(Round(o * p[1] + (1 - o) * cg));
    p[2] = ClampByte(Round(o * p[2] + (1 - o) * cr));
    if (smoothEdges && o < 1) marked[size_t(wy) * size_t(boxWidth) + size_t(wx)] = 1;
  });
  if (!smoothEdges) return;

  // Method 1: pixels at the text's edge (some but not all of their 3 x 3
  // neighbourhood marked) are mixed with their neighbourhood's mean, more
  // where fewer neighbours are text.
  const AreaCopy blended(picture, area);
  const int e2 = Round(e / 2.0);
  EffectArea inner = area;
  inner.rect = IntersectRect(area.rect, {1, 1, picture.Width() - 1, picture.Height() - 1});
  inner.rect = IntersectRect(inner.rect, {x + 1, y + 1, end(x, boxWidth - 1), end(y, boxHeight - 1)});
  ForEachPixelAt(picture, inner, [&](uint8_t* p, int px, int py) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) n += marked[size_t(py - y + dy) * size_t(boxWidth) + size_t(px - x + dx)];
    if (n == 0 || n == 9) return;
    const int d = std::max(1, (9 - n) / 2);
    const double a = std::sqrt(std::max(e2 / d, 0) / 100.0);
    for (int ch = 0; ch < 3; ++ch) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += blended.At(px + dx, py + dy)[ch];
      p[ch] = ClampByte(Round((1 - a) * blended.At(px, py)[ch] + a * sum / 9.0));
    }
  });
}

void Tmypix::RenderTextLayer(TBitmap& picture, int antialiasMode, bool antialias, const std::string& text,
                             const std::string& fontName, unsigned fontStyle, TColor color, int x, int y,
                             int fontHeight, int fontWidth, double angle, int waveAmplitude, int wavePeriod,
                             double transparency) {
  int boxWidth = 0, boxHeight = 0;
  DrawTextLayer(picture, boxWidth, boxHeight, antialiasMode, antialias, text, fontName, fontStyle, color, x, y,
                fontHeight, fontWidth, angle, waveAmplitude, wavePeriod, transparency);
}
