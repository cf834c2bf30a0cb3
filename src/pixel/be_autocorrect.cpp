// One-step corrections of the bitmap editor: analysis (levels, saturation
// estimate, colour cast), Quick Fix and its slider engine, fill and back
// light, and the smart contrast family. They chain the tone operations
// through weight masks.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "pixel/be_histogram.h"
#include "pixel/be_mask.h"
#include "pixel/be_walk.h"
#include "pixel/bitmap_editor.h"
#include "platform/notice.h"
#include "platform/parallel.h"

// ---------------------------------------------------------------------------
// Analysis
// ---------------------------------------------------------------------------

TbeLevels Tbitmapeditor::GetLevels(const TBitmap& bmp, const TbeArea& area, bool luminanceOnly) {
  TbeHistogram h;
  h.Analyse(bmp, area, luminanceOnly);
  TbeLevels l;
  for (size_t c = 0; c < 5; ++c) {
    l.Low[c] = h.Low[c];
    l.High[c] = h.High[c];
    l.Mean[c] = h.Mean[c] & 0xFF;
  }
  return l;
}

void Tbitmapeditor::GetLuminanceLevels(const TBitmap& bmp, const TbeArea& area, int& mean, int& high, int& low) {
  const TbeLevels l = GetLevels(bmp, area, true);
  mean = l.Mean[4];
  high = l.High[4];
  low = l.Low[4];
}

bool Tbitmapeditor::EstimateSaturation(const TBitmap& bmp, const TbeArea& area, int& amount, int& meanDifference) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return false;
  const int bpp = w.L.BytesPerPixel, n = w.L.LastByte + 1, width = w.Width();
  int64_t sum = 0, count = 0;
  std::mutex merge;
  ParallelRowsByPixels(w.A.Top, w.A.Bottom + 1, width, [&](int y0, int y1) {
    int64_t s = 0, c = 0;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
      for (int x = 0; x < width; ++x, p += bpp) {
        int total = 0;
        for (int i = 0; i < n; ++i) total += p[i];
        const int m = total / n;
        if (!((m > 40 && m < 120) || m > 190)) continue;  // only mid-dark and bright pixels tell
        int red, green, blue;
        be::PixelRGB(p, bpp, red, green, blue);
        s += std::min({std::abs(red - green), std::abs(blue - red), std::abs(blue - green)});
        ++c;
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    sum += s;
    count += c;
  });
  const int a = Round(double(sum) / double(std::max<int64_t>(1, count)));
  meanDifference = a;
  amount = Round((9.0 - a) / (a + 9.0) * 255);
  return true;
}

TColor Tbitmapeditor::DetectColorCast(const TBitmap& bmp, const TbeArea& area) {
  int cr = 150, cg = 151, cb = 153;
  const auto result = [&] { return RGB(uint8_t(cr), uint8_t(cg), uint8_t(cb)); };
  if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) return result();
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return result();
  const int bpp = w.L.BytesPerPixel;
  int64_t count = 0;
  // The cast colour follows the bright near-grey pixels one after the other,
  // so this walk runs in order.
  for (int y = w.A.Top; y <= w.A.Bottom; ++y) {
    const uint8_t* p = bmp.ScanLine(y) + size_t(w.A.Left) * bpp;
    for (int x = w.A.Left; x <= w.A.Right; ++x, p += bpp) {
      const int b = p[0], g = p[1], r = p[2];
      const int t = (b + g + r) / 3;
      if (t <= 215) continue;
      const int eb = (2 * b - g - r) / 2, eg = (2 * g - b - r) / 2, er = (2 * r - b - g) / 2;
      int e;
      double channelFactor;
      if (eb >= eg && eb >= er) {
        e = eb;
        channelFactor = 1.0;
      } else if (eg >= eb && eg >= er) {
        e = eg;
        channelFactor = 0.95;
      } else {
        e = er;
        channelFactor = 0.9;
      }
      const double a = t / 255.0;
      if (!(e > 0 && e < std::min((a / 2 + 1) * 25, 40.0))) continue;
      ++count;
      const double p0 = e < 28 ? 1 - e / 28.0 : (a < 0.6 ? 0.00005 * a : 0.002 * a);
      const double pp = p0 * channelFactor;
      cr = Round(cr * (1 - pp) + r * pp);
      cg = Round(cg * (1 - pp) + g * pp);
      cb = Round(cb * (1 - pp) + b * pp);
    }
  }
  // Few such pixels: the cast found is drawn toward its own grey.
  const double n = double(bmp.Width()) * bmp.Height();
  const int g = (cr + cg + cb) / 3;
  double keep = 1;
  if (count < 0.025 * n)
    keep = 0.25;
  else if (count < 0.05 * n)
    keep = 0.4;
  else if (count < 0.1 * n)
    keep = 0.5;
  if (keep < 1) {
    cr = Round((1 - keep) * g + keep * cr);
    cg = Round((1 - keep) * g + keep * cg);
    cb = Round((1 - keep) * g + keep * cb);
  }
  return result();
}

// ---------------------------------------------------------------------------
// Quick Fix
// ---------------------------------------------------------------------------

namespace {

// The notice of a Quick Fix run: shown at the start when asked for, closed
// on every way out.
class TNoticeSession {
 public:
  explicit TNoticeSession(bool show) : show_(show) {
    if (show_) ShowNotice("Analyzing picture..", 300);
  }
  ~TNoticeSession() {
    if (show_) CloseNotice();
  }
  TNoticeSession(const TNoticeSession&) = delete;
  TNoticeSession& operator=(const TNoticeSession&) = delete;
  void Stage(const std::string& text) {
    if (show_) SetNoticeText(text);
  }

 private:
  bool show_;
};

// The picture at most 350 pixels on its longer side, for the analyses.
void SmallCopy(const TBitmap& bmp, TBitmap& small) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 350 && h <= 350) {
    small.Assign(bmp);
    return;
  }
  const int longer = std::max(w, h);
  const int nw = w >= h ? 350 : Round(double(w) * 350 / longer);
  const int nh = w >= h ? Round(double(h) * 350 / longer) : 350;
  // A strip whose short side would vanish is not resized: it is analysed whole.
  if (nw < 1 || nh < 1) {
    small.Assign(bmp);
    return;
  }
  be::SampleNearest(bmp, small, nw, nh);
}

// What both engines take from the first analysis of the small copy.
struct TFirstAnalysis {
  double D0 = 0, M0 = 0, B0 = 0;
  std::array<int, 5> Low{}, High{};
  double HighFactor = 1;
  uint32_t Lows = 0, Highs = 0;  // the colour stretch, one byte per channel
  std::array<int, 3> StretchHigh{};
};

TFirstAnalysis AnalyseSmall(const TBitmap& small, TbeHistogram& hist, double factorSlope, double factorMax) {
  hist.Analyse(small, WholeArea(small), false);
  TFirstAnalysis f;
  f.D0 = hist.DarkFraction[4];
  f.M0 = hist.MidFraction[4];
  f.B0 = hist.BrightFraction[4];
  for (size_t c = 0; c < 5; ++c) {
    f.Low[c] = hist.Low[c];
    f.High[c] = hist.High[c];
  }
  const double e = std::max((f.High[4] - 100) / 155.0, 0.0);
  const double mid = std::max({hist.MidFraction[0], hist.MidFraction[1], hist.MidFraction[2]});
  const double bright = std::max({hist.BrightFraction[0], hist.BrightFraction[1], hist.BrightFraction[2]});
  const double c = 0.35 * mid * (1 - e) + e * bright;
  f.HighFactor = std::min(factorSlope * c + 1, factorMax);
  for (size_t i = 0; i < 3; ++i) {
    f.StretchHigh[i] = std::min(255, Round(f.High[i] * f.HighFactor));
    f.Lows |= uint32_t(f.Low[i]) << (8 * i);
    f.Highs |= uint32_t(f.StretchHigh[i]) << (8 * i);
  }
  return f;
}

// What both engines take from the second analysis (luminance of the whole
// stretched picture) and its blends with the first.
struct TSecondAnalysis {
  double D1 = 0, M1 = 0, B1 = 0, S = 0, D = 0, M = 0, Bt = 0;
  int Low4 = 0, High4 = 0;
};

TSecondAnalysis AnalyseWhole(const TBitmap& bmp, TbeHistogram& hist, const TFirstAnalysis& f) {
  hist.Analyse(bmp, WholeArea(bmp), true);
  TSecondAnalysis s;
  s.D1 = hist.DarkFraction[4];
  s.M1 = hist.MidFraction[4];
  s.B1 = hist.BrightFraction[4];
  s.S = hist.DeepShadowShare;
  s.D = 0.25 * f.D0 + 0.75 * s.D1;
  s.M = 0.1 * f.M0 + 0.9 * s.M1;
  s.Bt = 0.1 * f.B0 + 0.9 * s.B1;
  s.Low4 = hist.Low[4];
  s.High4 = hist.High[4];
  return s;
}

// Calibrates the colours toward the grey of the cast found in the whole
// picture; k softens the correction of a yellowish cast in light pictures.
void RemoveColorCast(Tbitmapeditor& ed, TBitmap& bmp, const TbeArea& area, double k, double d0, double scale) {
  const TColor c = ed.DetectColorCast(bmp, WholeArea(bmp));
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  const int grey = (33 * r + 34 * g + 33 * b) / 100;
  double f = 1;
  if (b < r && b < g) f = d0 + (1 - d0) * k;
  f *= scale;
  ed.CalibrateColors(bmp, area, 2, {Round((grey - b) * f), Round((grey - g) * f), Round((grey - r) * f), 0});
}

}  // namespace

void Tbitmapeditor::QuickFix(TBitmap& bmp, const TbeArea& area, bool showNotice, int mode) {
  TNoticeSession notice(showNotice);
  // Without pixels to analyse the chain ends at the first analysis (whose
  // means would divide by a count of 0): the notice has shown and closes.
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty()) return;
  TBitmap small;
  SmallCopy(bmp, small);
  TbeHistogram hist;
  const TFirstAnalysis f = AnalyseSmall(small, hist, 1.13, 1.19);

  notice.Stage("Applying Histogram Stretch..");
  if (mode == 0) StretchColors(bmp, area, f.Lows, f.Highs);
  const TSecondAnalysis s = AnalyseWhole(bmp, hist, f);

  // Fill light for dark pictures, back light for bright ones.
  double fill = s.D + 2.2 * s.S * s.D - 0.65 * f.M0 - 0.8 * s.M + 1.2 * f.D0 * f.B0;
  const double back = 1.5 * s.Bt + 0.6 * f.B0 - 0.22 * s.M + 0.08 * s.D;
  fill = std::max(fill, 0.0) + (s.M > 0.75 ? 0.13 : s.M > 0.25 ? 0.22 : 0.32);
  const int g = std::clamp(Round(255 * fill), 10, 140);
  const int k = std::clamp(Round(255 * back), 0, 110);
  notice.Stage("Applying Smart Flash and Reducing Hilights..");
  const int block = std::min(6, (bmp.Width() + bmp.Height()) / 850 + 1);
  const int curve = s.S > 0.54 ? 3 : s.S > 0.29 ? 2 : 1;
  FillLight(bmp, area, curve, block, g, k >= 11 ? k : 0);

  const double nGamma = std::clamp(0.16 * f.D0 + 4 * s.S * (1.5 * s.D - s.Bt / 2) - 0.5 * s.M - 0.5 * f.B0, 0.0, 0.12);
  const double n2 = (1 - g / 140.0) * nGamma;
  notice.Stage("Applying Gamma Correction..");
  if (s.D > 0.068 && n2 > 0.03 && s.S > 0.18) Gamma(bmp, area, 2.2, (1 - n2) * 2.2 + 1.7 * n2);

  double p = 0;
  if (s.B1 > 0.0034 && s.D1 > 0.05) {
    p = 0.78 * s.M1 - (0.77 * s.B1 + 0.32 * s.D1) / 1.8;
    notice.Stage("Applying Auto Contrast..");
    ApplyContrastCurve(bmp, area, std::max(-2, std::min(9, Round(78 * p))));
  }

  notice.Stage("Applying Color Cast Removal..");
  RemoveColorCast(*this, bmp, area, 0.4, f.D0, 1);

  notice.Stage("Applying auto Saturation..");
  int x = 0, meanDifference = 0;
  if (!EstimateSaturation(small, WholeArea(small), x, meanDifference)) x = 0;
  if (x > 0 && p > 0) x = Round((1 - p) * x);
  Saturate(bmp, area, x > 0 ? Round(0.03 * x) : Round(0.08 * x));

  const double levelsFactor = std::max(0.75 * f.HighFactor, 1.0);
  StretchLuminance(bmp, area, s.Low4, std::min(255, Round(s.High4 * levelsFactor)));
}

void Tbitmapeditor::QuickFixWithSettings(TBitmap& bmp, const TbeArea& area, bool analyse, bool showNotice,
                                         int& histoStretch, int& gamma, int& contrast, int& saturation,
                                         int& colorCast, int& smartFlash, int& reduceHilights) {
  const TBusyCursorScope busy;
  TNoticeSession notice(showNotice);
  // As in QuickFix: nothing to analyse ends the chain, the sliders untouched.
  if (GetPixelFormatCode(bmp) == kbeUnsupported || bmp.Empty()) return;
  TBitmap small;
  SmallCopy(bmp, small);
  TbeHistogram hist;
  const TFirstAnalysis f = AnalyseSmall(small, hist, 1.1, 1.21);

  // Histogram stretch; the slider scales it from none (0) to full (255).
  if (analyse) {
    StretchColors(bmp, area, f.Lows, f.Highs);
    histoStretch = 255;
  } else {
    const double t = histoStretch / 255.0;
    uint32_t lows = 0, highs = 0;
    for (size_t i = 0; i < 3; ++i) {
      lows |= uint32_t(std::clamp(Round(f.Low[i] * t), 0, 255)) << (8 * i);
      highs |= uint32_t(std::clamp(Round((1 - t) * 255 + f.StretchHigh[i] * t), 0, 255)) << (8 * i);
    }
    StretchColors(bmp, area, lows, highs);
  }
  const TSecondAnalysis s = AnalyseWhole(bmp, hist, f);

  // Smart flash (fill light) and reduced highlights (back light).
  double fill = s.D + 2.2 * s.S * s.D - 0.6 * f.M0 - 0.9 * s.M + 1.5 * f.D0 * f.B0;
  const double back = 1.5 * s.Bt + 0.6 * f.B0 - 0.22 * s.M + 0.08 * s.D;
  fill = std::max(fill, 0.0) + (s.M > 0.75 ? 0.13 : s.M > 0.3 ? 0.19 : 0.28);
  int h = std::clamp(Round(262.65 * fill), 0, 150);
  int lb = std::clamp(Round(267.75 * back), 0, 110);
  if (analyse) {
    if (h < 8) h = 0;
    if (lb < 8) lb = 0;
    smartFlash = std::min(h, 150);
    reduceHilights = Round(lb / 110.0 * 255);
  } else {
    h = smartFlash;
    lb = Round(reduceHilights / 255.0 * 110);
  }
  const int block = std::min(7, (bmp.Width() + bmp.Height()) / 800 + 1);
  const int curve = s.S > 0.55 ? 3 : s.S > 0.29 ? 2 : 1;
  if (h > 8 || lb > 10) FillLight(bmp, area, curve, block, h > 8 ? h : 0, lb > 10 ? lb : 0);

  // Gamma.
  double q;
  if (analyse) {
    const double n = std::clamp(0.15 * f.D0 + 3.2 * s.S * (s.D - s.Bt / 1.4) - 0.8 * s.M - 0.8 * f.B0, 0.0, 0.6);
    q = (1 - 0.85 * h / 150.0) * n;
    if (s.D > 0.068 && q > 0.01 && s.S > 0.2) q = 0;
    gamma = Round(q / 0.6 * 255);
  } else {
    q = gamma / 255.0 * 0.6;
  }
  notice.Stage("Applying Gamma Correction..");
  if (q != 0) Gamma(bmp, area, 2.2, (1 - q) * 2.2 + 1.7 * q);

  // Contrast; a strong lowering also lifts the picture proportionally.
  const auto applyContrast = [&](int v) {
    ApplyContrastCurve(bmp, area, v);
    if (v < -2) ApplyToneFormula(bmp, WholeArea(bmp), Round(std::max(1 - 6 * s.B1, 0.0) * std::abs(v) * 0.7), 2);
  };
  if (analyse) {
    contrast = 0;
    if (s.B1 > 0.0034 && s.D1 > 0.05) {
      const double p = 0.74 * s.M1 - (s.B1 + 0.35 * s.D1) / 1.8;
      int v = std::max(-5, std::min(4, Round(80 * p)));
      if (v < 0) v = Round((1 - 0.95 * h / 150.0) * v);
      contrast = v > 0 ? Round(v / 4.0 * 255) : Round(v / 5.0 * 255);
      if (p != 0) applyContrast(v);
    }
  } else if (contrast != 0) {
    applyContrast(Round(contrast / 255.0 * 5));
  }

  // Levels.
  const double levelsFactor = std::max(0.85 * f.HighFactor, 1.0);
  if (analyse) {
    StretchLuminance(bmp, area, s.Low4, std::min(255, Round(s.High4 * levelsFactor)));
  } else {
    const double t = histoStretch / 255.0;
    StretchLuminance(bmp, area, Round(s.Low4 * t), std::min(255, Round(s.High4 * levelsFactor * t + (1 - t) * 255)));
  }

  // Colour cast, over the whole picture like the cast it measures.
  if (analyse) colorCast = 255;
  RemoveColorCast(*this, bmp, WholeArea(bmp), 0.25, f.D0, colorCast / 255.0);

  // Saturation.
  int x = 0, meanDifference = 27;
  if (!EstimateSaturation(small, WholeArea(small), x, meanDifference)) x = 0;
  if (analyse) {
    saturation = x;
    Saturate(bmp, area, x > 0 ? Round(0.16 * x) : Round(0.12 * x));
  } else {
    Saturate(bmp, area, Round(0.15 * saturation));
  }
}

// ---------------------------------------------------------------------------
// Fill light and the smart contrast family
// ---------------------------------------------------------------------------

namespace {

// The processed copy of the masked corrections: the area of the picture
// (the mask covers exactly the area and the merge reads the copy relative to
// it, which gives what a processed copy of the whole picture would). For an
// area that clips to nothing the operations run on the picture itself, where
// they change nothing and report only their end.
struct TAreaCopy {
  TBitmap Copy;
  TBitmap* Bitmap;
  TbeArea Area;
  TAreaCopy(TBitmap& bmp, const TbeArea& area, const be::TWalk& w) : Bitmap(&bmp), Area(area) {
    if (w.Empty()) return;
    CopyAreaToBitmap(Copy, bmp, w.A);
    Bitmap = &Copy;
    Area = WholeArea(Copy);
  }
};

}  // namespace

void Tbitmapeditor::FillLight(TBitmap& bmp, const TbeArea& area, int curveType, int blockSize, int fill, int back) {
  if (fill == 0 && back == 0) return;
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // This operation's own stage reports name no sender; the curve and
  // saturation passes on the copy report their rows as usual.
  const auto stage = [&](int percent) {
    if (OnProgress) OnProgress(nullptr, percent);
  };
  stage(25);
  TBEMask mask;
  if (!w.Empty()) mask.MakeBlockMask(bmp, w.A, TBEMask::kbmSoftShadows, std::max(1, blockSize), false);
  mask.SetLeft(w.A.Left);
  mask.SetTop(w.A.Top);
  stage(65);
  if (fill > 0) {
    static const TbeFloatFunction curves[4] = {FlashCurve, FillLightCurve25, FillLightCurve55, FillLightCurve72};
    TAreaCopy c(bmp, area, w);
    ApplyCurveFunctions(*c.Bitmap, c.Area, nullptr, nullptr, nullptr, curves[std::clamp(curveType, 0, 3)]);
    if (fill > 50) Saturate(*c.Bitmap, c.Area, -(fill / 6));
    if (!w.Empty()) mask.MergeThroughMask(bmp, c.Copy, true, 0, fill);
  }
  if (back > 0) {
    mask.Invert();
    mask.SetLeft(w.A.Left);
    mask.SetTop(w.A.Top);
    stage(100);
    TAreaCopy c(bmp, area, w);
    ApplyCurveFunctions(*c.Bitmap, c.Area, nullptr, nullptr, nullptr, HighlightDarkenCurve);
    if (!w.Empty()) mask.MergeThroughMask(bmp, c.Copy, true, 0, Round(back * 0.5));
  }
  stage(0);
}

namespace {

int SmartBlockSize(const TBitmap& bmp) { return std::max(2, std::min(6, (bmp.Width() + bmp.Height()) / 600)); }

}  // namespace

void Tbitmapeditor::SmartCurve(TBitmap& bmp, const TbeArea& area, int strength, const TbeDpointarray& curve,
                               bool highlights) {
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // The curve acts away from the midtones (or the highlights).
  TBEMask mask;
  if (!w.Empty())
    mask.MakeBlockMask(bmp, w.A, highlights ? TBEMask::kbmHighlights : TBEMask::kbmMidtones, SmartBlockSize(bmp),
                       true);
  mask.SetLeft(w.A.Left);
  mask.SetTop(w.A.Top);
  TAreaCopy c(bmp, area, w);
  ApplyCurve(*c.Bitmap, c.Area, {}, {}, {}, curve);
  if (!w.Empty()) mask.MergeThroughMask(bmp, c.Copy, true, 0, strength);
}

void Tbitmapeditor::SmartDecontrast(TBitmap& bmp, const TbeArea& area, int strength) {
  SmartCurve(bmp, area, strength,
             {{0, 0}, {37.2925, 51.6456}, {59.4664, 85.5380}, {79, 104}, {128.0040, 127.5}, {162, 135}, {189, 150},
              {214.6838, 191.25}, {255, 255}},
             false);
}

void Tbitmapeditor::SmartContrast(TBitmap& bmp, const TbeArea& area, int strength) {
  SmartCurve(bmp, area, strength, {{0, 0}, {77.6087, 44.3829}, {156.2253, 191.25}, {188, 226}, {255, 255}}, false);
}

void Tbitmapeditor::SmartExposureCompensation(TBitmap& bmp, const TbeArea& area, int strength) {
  SmartCurve(bmp, area, strength, {{0, 0}, {31.0753, 74.0943}, {70.3763, 128.9434}, {255, 255}}, true);
}

void Tbitmapeditor::CompressMidtones(TBitmap& bmp, const TbeArea& area, int amount) {
  if (amount <= 0) return;
  be::TWalk w;
  if (!be::Prepare(bmp, area, true, w)) return;
  // The contrast curve's hue and value, the picture's own saturation, only in
  // the midtones. The curve is applied to a copy of the whole picture.
  TBEMask mask;
  if (!w.Empty()) mask.MakeBlockMask(bmp, w.A, TBEMask::kbmMidtones, SmartBlockSize(bmp), false);
  mask.SetLeft(w.A.Left);
  mask.SetTop(w.A.Top);
  TBitmap c;
  c.Assign(bmp);
  ApplyContrastCurve(c, WholeArea(c), amount);
  if (!w.Empty()) mask.MergeThroughMask(bmp, c, false, 8, 255);
}
