#include "batch/corrections.h"

#include <algorithm>
#include <cmath>

#include "pixel/be_histogram.h"
#include "pixel/be_mask.h"
#include "platform/types.h"

// The curves, as the pixel library builds them: its shadow-lift curve is
// fill-light curve A already multiplied by 1.11, its flash curve is curve B,
// its strong-lift curve is the boost curve and its highlight-darkening curve
// the Reduce Hilights curve.
float SmartFlashFillLight(float k, float x) { return k * ShadowLiftCurve(x) + (1 - k) * FlashCurve(x); }

float SmartFlashFillLightFactor(float r) {
  if (r > 0.65f) return 0.8f;
  if (r > 0.25f) return 0.55f;
  return 0.35f;
}

namespace {

// The common start: the area clipped to the picture. False when there is
// nothing to correct.
bool StartCorrection(TBitmap* bitmap, const TbeArea& area, TbeArea& clipped) {
  if (!bitmap || bitmap->Width() < 1 || bitmap->Height() < 1) return false;
  if (GetPixelFormatCode(*bitmap) == kbeUnsupported) return false;
  clipped = ClipAreaToBitmap(area, bitmap->Width(), bitmap->Height());
  return clipped.Right >= clipped.Left && clipped.Bottom >= clipped.Top;
}

// A 24-bit copy of the area (L, T, R, B inclusive): the mask and the
// statistics measure colours, whatever the picture's own pixel format.
void CopyArea24(const TBitmap& picture, const TbeArea& a, TBitmap& copy) {
  const TBitmap* from = &picture;
  TBitmap converted;
  if (picture.PixelFormat() != pf24bit) {
    converted.Assign(picture);
    converted.SetPixelFormat(pf24bit);
    from = &converted;
  }
  const int w = a.Right - a.Left + 1, h = a.Bottom - a.Top + 1;
  copy.SetSize(0, 0);
  copy.SetPixelFormat(pf24bit);
  copy.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    std::copy_n(from->ScanLine(a.Top + y) + size_t(a.Left) * 3, size_t(w) * 3, copy.ScanLine(y));
  copy.Changed();
}

TbeArea WholeOf(const TBitmap& b) { return {0, 0, b.Width() - 1, b.Height() - 1}; }

// A mask built from the area's copy, placed over the area of the picture.
void MakeAreaMask(TBEMask& mask, const TBitmap& areaCopy, const TbeArea& a, int mode, int blockSize) {
  mask.MakeBlockMask(areaCopy, WholeOf(areaCopy), mode, blockSize, false);
  mask.SetLeft(a.Left);
  mask.SetTop(a.Top);
}

// Reports 0 however the correction ends.
struct TProgressEnd {
  const TCorrectionProgress& progress;
  ~TProgressEnd() {
    if (progress) progress(0);
  }
};

void Report(const TCorrectionProgress& progress, int percent) {
  if (progress) progress(percent);
}

// The tone pass of Smart Flash and Reduce Hilights: the curve and less
// saturation on the copy, which is then merged through the mask.
void ToneAndMerge(TBitmap& picture, TBitmap& copy, const TBEMask& mask, const TbeArea& area,
                  const TbeFloatFunction& curve, int saturation, int opacity) {
  Tbitmapeditor editor;
  editor.ApplyCurveFunctions(copy, area, nullptr, nullptr, nullptr, curve);
  editor.Saturate(copy, area, saturation);
  mask.MergeThroughMask(picture, copy, false, 0, opacity);
}

}  // namespace

void ApplyClarify(TBitmap* bitmap, const TbeArea& area, int strength) {
  TbeArea a;
  if (!StartCorrection(bitmap, area, a)) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  TBitmap copy;
  CopyArea24(*bitmap, a, copy);
  TBEMask mask;
  MakeAreaMask(mask, copy, a, TBEMask::kbmMidtones, std::max(2, std::min(6, (w + h) / 400)));
  // The tone operations run on one full copy.
  copy.Assign(*bitmap);
  Tbitmapeditor editor;
  const TbeArea whole{0, 0, w - 1, h - 1};
  editor.ApplyContrastCurve(copy, whole, Round(strength * 0.39));
  editor.HueSaturation(copy, whole, 0, -std::abs(float(strength / 255.0 / 3.2)), 0);
  editor.UnsharpMask(copy, {1, 1, w - 1, h - 1}, 0.9, 3.1f, 3);
  mask.MergeThroughMask(*bitmap, copy, false, 0, 255);
}

void ApplySmartFlash(TBitmap* bitmap, const TbeArea& area, int boost, int radius, int strength) {
  ApplySmartFlashEx(bitmap, area, boost, nullptr, radius, strength);
}

void ApplySmartFlashEx(TBitmap* bitmap, const TbeArea& area, int boost, const TCorrectionProgress& onProgress,
                       int radius, int strength) {
  if (boost == 0 && strength == 0) return;
  TbeArea a;
  if (!StartCorrection(bitmap, area, a)) return;
  TProgressEnd end{onProgress};
  TBitmap copy;
  CopyArea24(*bitmap, a, copy);
  Report(onProgress, 25);
  TbeHistogram histogram;
  histogram.Analyse(copy, WholeOf(copy), true);
  const float r = histogram.DeepShadowShare;
  TBEMask mask;
  MakeAreaMask(mask, copy, a, TBEMask::kbmShadows, std::max(1, radius));
  Report(onProgress, 100);
  copy.Assign(*bitmap);
  if (boost > 0) {
    Tbitmapeditor().ApplyCurveFunctions(copy, area, nullptr, nullptr, nullptr, StrongLiftCurve);
    mask.MergeThroughMask(*bitmap, copy, false, 0, boost);
    // The fill light starts from the boosted picture.
    if (strength > 0) copy.Assign(*bitmap);
  }
  if (strength > 0) {
    const float k = SmartFlashFillLightFactor(r);
    ToneAndMerge(*bitmap, copy, mask, area, [k](float x) { return SmartFlashFillLight(k, x); }, -(strength / 5),
                 strength);
  }
}

void ApplyReduceHilights(TBitmap* bitmap, const TbeArea& area, int strength, int radius) {
  ApplyReduceHilightsEx(bitmap, area, strength, nullptr, radius);
}

void ApplyReduceHilightsEx(TBitmap* bitmap, const TbeArea& area, int strength, const TCorrectionProgress& onProgress,
                           int radius) {
  if (strength == 0) return;
  TbeArea a;
  if (!StartCorrection(bitmap, area, a)) return;
  TProgressEnd end{onProgress};
  TBitmap copy;
  CopyArea24(*bitmap, a, copy);
  Report(onProgress, 25);
  TBEMask mask;
  MakeAreaMask(mask, copy, a, TBEMask::kbmHighlights, std::max(1, radius));
  Report(onProgress, 100);
  copy.Assign(*bitmap);
  ToneAndMerge(*bitmap, copy, mask, area, HighlightDarkenCurve, -(strength / 6), strength);
}
