/*
 * Holds the Regulations dialog's adjustment tables and runs each adjustment. AdjustmentRowItems
 * lists the rows of the adjustment list as "caption|image index". kSliders gives the captions and
 * ranges of the three sliders of each adjustment code. RunAdjustment maps a code to calls into the
 * pixel library (Tmypix), the pixel editor (Tbitmapeditor) or the processing component. The dialog
 * fills TAdjustmentInputs from its controls and calls RunAdjustment with the picture and a place;
 * every adjustment works only within place.R, which the editor routines receive as an inclusive
 * area through EditorArea. Small helpers keep the arithmetic of single adjustments callable on its
 * own.
 */
#include "dialogs/adjustment_table.h"

#include <algorithm>

#include "batch/corrections.h"
#include "imaging/imaging_proc.h"
#include "pixel/bitmap_editor.h"

// The part after the last "|" is the row's image index; the " |-1" rows have a blank caption.
const std::array<const char*, kAdjustmentRowCount> AdjustmentRowItems = {
    "Smart Flash/ Reduce Highlights|-1",
    "Smart Contrast |4",
    "Exposure Compensation / Midtones Compression|16",
    "Fill Light/ Back Light /Contrast|15",
    "Curves |5",
    "Gamma & Levels |0",
    "Histogram Stretch |1",
    "Shadows - Midlights - Hilights |2",
    "Brightness & Contrast |3",
    " |-1",
    "Hue / Saturation |9",
    "Saturation |8",
    "RGB Channels|-1",
    "Color Balance - RGB |6",
    "Color Balance - CMY |7",
    " |-1",
    "Color Temperature|10",
    "Calibrate Colors|11",
    "Color Replacement|12",
    " |-1",
    "Grayscale|13",
    "Invert Colors|14",
    "Optimized Palette|-1",
    "None|-1",
};

// Drops the last three characters, so "Curves |5" gives "Curves" and "...Midtones Compression|16"
// loses "|16". A row outside 0..23, or a text of three characters or fewer, gives an empty string.
std::string AdjustmentRowCaption(int row) {
  if (row < 0 || row >= kAdjustmentRowCount) return {};
  const std::string text = AdjustmentRowItems[size_t(row)];
  return text.size() > 3 ? text.substr(0, text.size() - 3) : std::string();
}

namespace {

using S = TAdjustmentSlider;
// Indexed by adjustment code 0..20, not by list row; each entry holds the first, second and third
// slider. An S{} entry has a null caption, which means hidden, and the default range -100..100.
const std::array<std::array<TAdjustmentSlider, 3>, kAdjustmentCount> kSliders = {{
    {S{"- Base Flash +", 0, 255}, S{"- Extra Flash +", 0, 255}, S{"- Reduce Highlights +", 0, 255}},
    {S{"- Exp. Compensation +", 0, 255}, S{"- Midtones Compression", 0, 255}, S{}},
    {S{"- Fill Light +", 0, 255}, S{"- Back Light +", 0, 255}, S{"- Contrast +", -127, 127}},
    {S{"- Gamma Correction +", -100, 100}, S{"- Shadows Level +", 0, 255}, S{"- Highlights Level +", 0, 255}},
    {S{"- Min. value  +", 0, 255}, S{"- Max. value +", 0, 255}, S{}},
    {S{"- Shadows +", -100, 100}, S{"- Midlights +", -100, 100}, S{"- Highlights +", -100, 100}},
    {S{"- Brightness +", -100, 100}, S{"- Gamma Correction +", -100, 100}, S{"- Contrast +", -127, 127}},
    {S{"- Brightness +", -100, 100}, S{"- Contrast +", -255, 255}, S{}},
    {S{}, S{}, S{}},
    {S{}, S{}, S{}},
    {S{"- Red Channel +", -128, 128}, S{"- Green Channel +", -128, 128}, S{"- Blue Channel +", -128, 128}},
    {S{"- Red +", -128, 128}, S{"- Green +", -128, 128}, S{"- Blue +", -128, 128}},
    {S{"- Cyan +", -128, 128}, S{"- Magenta +", -128, 128}, S{"- Yellow +", -128, 128}},
    {S{"- Red saturation +", -100, 255}, S{"- Green saturation +", -100, 255}, S{"- Blue saturation +", -100, 255}},
    {S{"-   Hue   +", -180, 180}, S{"- Luminosity +", -100, 100}, S{"- Saturation +", -100, 100}},
    {S{"Warmer    <- Color Temperature ->   Colder ", -255, 255}, S{}, S{}},
    {S{}, S{}, S{}},
    {S{"- Tolerance +", 0, 100}, S{}, S{}},
    {S{"- Red Weight +", 0, 100}, S{"- Green Weight +", 0, 100}, S{"- Blue Weight +", 0, 100}},
    {S{}, S{}, S{}},
    {S{"- Number of Colors +", 4, 1000}, S{}, S{}},
}};

// The pixel editor's areas are right and bottom inclusive.
TbeArea EditorArea(const TRect& r) { return {r.Left, r.Top, r.Right - 1, r.Bottom - 1}; }

// Blue fills bits 0-7, green bits 8-15 and red bits 16-23: blue 10, green 20, red 30 packs to
// 0x1E140A.
uint32_t PackLevels(int blue, int green, int red) { return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16; }

// The master levels stretch luminance only when they differ from 0..255. The red, green and blue
// levels go to one colour stretch, made when any of the three differs; unchanged channels pass 0
// and 255.
void HistogramStretch(TBitmap& b, const TRect& r, const TAdjustmentInputs& in) {
  Tbitmapeditor editor;
  const auto stretched = [&](size_t i) { return in.Levels[i][0] != 0 || in.Levels[i][1] != 255; };
  const auto& m = in.Levels[0];
  if (stretched(0)) editor.StretchLuminance(b, EditorArea(r), m[0], m[1]);
  std::array<int, 4> lows{0, 0, 0, 0}, highs{255, 255, 255, 255};
  bool any = false;
  for (size_t i = 1; i < 4; ++i) {
    lows[i] = in.Levels[i][0];
    highs[i] = in.Levels[i][1];
    any = any || stretched(i);
  }
  // Levels are red, green, blue; the packed integers hold blue in byte 0.
  if (any) editor.StretchColors(b, EditorArea(r), PackLevels(lows[3], lows[2], lows[1]), PackLevels(highs[3], highs[2], highs[1]));
}

// Each of the four ranges becomes (third, second, first slider, 0); for code 11 the sliders are
// red, green and blue, so blue comes first. CMY (code 12) negates every value, so Cyan +40 is
// passed as -40 in the last position.
void ColorBalance(TBitmap& b, const TRect& r, const TAdjustmentInputs& in, bool cmy) {
  const int sign = cmy ? -1 : 1;
  std::array<std::array<int, 4>, 4> sets{};
  for (size_t i = 0; i < 4; ++i)
    sets[i] = {sign * in.Balance[i][2], sign * in.Balance[i][1], sign * in.Balance[i][0], 0};
  Tbitmapeditor().ColorBalance(b, EditorArea(r), sets[brShadows], sets[brMidtones], sets[brHighlights], sets[brAll]);
}

}  // namespace

// Code 9 lies within range and gets kSliders[9], all hidden. Out-of-range codes get the static
// all-hidden triple, which lives for the whole program, so the returned reference stays valid.
const std::array<TAdjustmentSlider, 3>& AdjustmentSliders(int code) {
  static const std::array<TAdjustmentSlider, 3> none{};
  return code >= 0 && code < kAdjustmentCount ? kSliders[size_t(code)] : none;
}

// Grows with the full picture size and the preview scale k, clamped to 1..7. A 4000 x 3000 picture
// at k 0.25 gives 7000 / 800 x 0.25 = 2.19, rounded to 2; at k 1 it gives 8.75, clamped to 7.
int AdjustmentMaskRadius(int fullWidth, int fullHeight, double k) {
  return std::min(7, std::max(1, Round((fullWidth + fullHeight) / 800.0 * k)));
}

TColor CopyToGray(TColor c) {
  // The weights sum to 100, so white stays 255; pure red (255, 0, 0) gives 7650 / 100 = 76 in each
  // channel.
  const int g = (30 * GetRValue(c) + 60 * GetGValue(c) + 10 * GetBValue(c)) / 100;
  return RGB(uint8_t(g), uint8_t(g), uint8_t(g));
}

void GrayscaleWeights(int s1, int s2, int s3, double& red, double& green) {
  // The +1 keeps the divisor from being zero: all sliders at 0 give red and green 0. With 30, 60
  // and 10 the divisor is 101, giving red 0.297 and green 0.594.
  const double n = s1 + s2 + s3 + 1;
  red = s1 / n;
  green = s2 / n;
}

std::array<double, 3> ColorTemperatureExponents(int s1) {
  // Negative values move red and blue: -255 gives red 0.7875 and blue 1.729. Positive values move
  // only blue: 255 gives 0.575. Green stays 1 either way.
  if (s1 < 0) return {1 + s1 / 1200.0, 1.0, 1 - s1 / 350.0};
  return {1.0, 1.0, 1 - s1 / 600.0};
}

void GammaAndLevels(TBitmap& b, const TRect& r, int shadows, int highlights) {
  Tbitmapeditor().AdjustShadowsHighlights(b, EditorArea(r), shadows, highlights);
}

namespace {

// Optimized Palette: the picture is quantised to S1 colours by the
// processing component and kept at 24 bits.
void OptimizedPalette(TBitmap& b, int colours) {
  TImagingProc proc(nullptr);
  // AutoUndo is switched off before the picture is attached, and the picture is detached again
  // before the component goes out of scope.
  proc.AutoUndo = false;
  proc.SetAttachedBitmap(&b);
  proc.ConvertTo(colours, 0);
  proc.SetAttachedBitmap(nullptr);
  b.SetPixelFormat(pf24bit);
}

}  // namespace

void RunAdjustment(int code, TBitmap& b, const TPreviewPlace& place, const TAdjustmentInputs& in, Tmypix& pix) {
  const TRect& R = place.R;
  // An empty or inverted rectangle returns before any call. S1..S3 follow the slider order of
  // kSliders for the code. RECT spreads R into the four coordinates the Tmypix calls take;
  // Tbitmapeditor calls take the inclusive area instead.
  if (R.Left >= R.Right || R.Top >= R.Bottom) return;
  const TbeArea area = EditorArea(R);
  const int S1 = in.S1, S2 = in.S2, S3 = in.S3;
#define RECT R.Left, R.Top, R.Right, R.Bottom
  switch (code) {
    case 0: {
      const int radius = AdjustmentMaskRadius(in.FullWidth, in.FullHeight, place.k);
      ApplySmartFlash(&b, area, S2, radius, S1);
      // The flash runs on every call, while Reduce Highlights runs only for a non-zero third
      // slider, with the same mask radius.
      if (S3 != 0) ApplyReduceHilights(&b, area, S3, radius);
      break;
    }
    case 1: {
      Tbitmapeditor editor;
      if (S1 != 0) editor.SmartExposureCompensation(b, area, S1);
      if (S2 != 0) editor.CompressMidtones(b, area, S2);
      break;
    }
    case 2: {
      Tbitmapeditor editor;
      editor.FillLight(b, area, 1, AdjustmentMaskRadius(in.FullWidth, in.FullHeight, place.k), S1, S2);
      // Fill light takes both light sliders; the contrast curve runs only for a non-zero third
      // slider.
      if (S3 != 0) editor.ApplyContrastCurve(b, area, S3);
      break;
    }
    case 3: {
      GammaAndLevels(b, R, S2, S3);
      // Levels run first, then gamma. Positive gamma values count double: S1 50 gives a factor of
      // 2.05 and S1 -50 gives 0.55. The factor has a floor of 0.001.
      const int g = S1 > 0 ? 2 * S1 : S1;
      if (g != 0) pix.GammaRGB(b, RECT, std::max(0.001, g / 100.0 + 1.05), 1.05, 1.05, 1.05);
      break;
    }
    case 4:
      HistogramStretch(b, R, in);
      break;
    case 5:
      // The slider values are tripled, so -100..100 becomes -300..300.
      pix.ShadowsMidtonesHighlights(0, b, RECT, Round(3.0 * S1), Round(3.0 * S2), Round(3.0 * S3));
      break;
    case 6:
      // Brightness is scaled by 1.5 and rounded (S1 40 gives 60). The gamma factor follows the
      // formula of code 3 without the doubling.
      if (S1 != 0) pix.Brightness(0, 1, b, RECT, Round(1.5 * S1));
      if (S2 != 0) pix.GammaRGB(b, RECT, std::max(0.001, S2 / 100.0 + 1.05), 1.05, 1.05, 1.05);
      if (S3 != 0) {
        // The contrast pivot is the mean brightness of the whole reference picture, or of all of b
        // when no reference is set, not of R alone, so the pivot does not depend on the place.
        const TBitmap& whole = in.Reference ? *in.Reference : b;
        const int pivot = pix.MeanBrightness(whole, 0, 0, whole.Width(), whole.Height());
        pix.Contrast(0, pivot, b, RECT, 2 * S3);
      }
      break;
    case 7: {
      Tbitmapeditor editor;
      // Positive values use formula mode 2 and negative ones mode 0. Smart Decontrast takes the
      // magnitude, so S2 -30 passes 30.
      if (S1 > 0) editor.ApplyToneFormula(b, area, S1, 2);
      if (S1 < 0) editor.ApplyToneFormula(b, area, S1, 0);
      if (S2 > 0) editor.SmartContrast(b, area, S2);
      if (S2 < 0) editor.SmartDecontrast(b, area, -S2);
      break;
    }
    case 8:
      // Without a curves callback nothing happens. Only R is copied into a picture of its own,
      // three bytes a pixel (so b is read as 24-bit), and the curves' result is copied back row by
      // row into the same rectangle.
      if (in.ApplyCurves) {
        TBitmap w;
        w.SetPixelFormat(pf24bit);
        w.SetSize(R.Right - R.Left, R.Bottom - R.Top);
        for (int y = 0; y < w.Height(); ++y)
          std::copy_n(b.ScanLine(R.Top + y) + size_t(R.Left) * 3, size_t(w.Width()) * 3, w.ScanLine(y));
        in.ApplyCurves(w);
        for (int y = 0; y < w.Height(); ++y)
          std::copy_n(w.ScanLine(y), size_t(w.Width()) * 3, b.ScanLine(R.Top + y) + size_t(R.Left) * 3);
      }
      break;
    case 10:
      // The channel values go blue first: third, second, then first slider.
      Tbitmapeditor().AdjustRGBChannels(b, area, in.PreserveLuminosity, {S3, S2, S1, 0});
      break;
    case 11:
    case 12:
      ColorBalance(b, R, in, code == 12);
      break;
    case 13:
      pix.Saturation(b, RECT, S1, S2, S3);
      break;
    case 14:
      // In HLS (0) the luminosity slider is halved for the pixel library. Otherwise the editor
      // gets hue in degrees, saturation S3 / 100 and luminosity S2 / 200, so S3 100 and S2 100
      // give 1.0 and 0.5.
      if (in.ColorSpace == 0)
        pix.HueSaturation(b, RECT, S1, S2 / 2, S3);
      else
        Tbitmapeditor().HueSaturation(b, area, float(S1), S3 / 100.0f, S2 / 200.0f);
      break;
    case 15: {
      if (S1 == 0) break;  // every exponent is 1
      const auto e = ColorTemperatureExponents(S1);
      // The overall factor stays 1.0; the red, green and blue exponents follow it.
      pix.GammaRGB(b, RECT, 1.0, e[0], e[1], e[2]);
      break;
    }
    case 16: {
      // Equal colours change nothing. The differences go blue first: source (R 100, G 150, B 200)
      // to destination (110, 150, 180) gives blue -20, green 0, red +10.
      if (in.Source == in.Destination) break;
      const std::array<int, 4> d{int(GetBValue(in.Destination)) - GetBValue(in.Source),
                                 int(GetGValue(in.Destination)) - GetGValue(in.Source),
                                 int(GetRValue(in.Destination)) - GetRValue(in.Source), 0};
      // Global mode is type 3. Target Range picks type 2 when the source's grey is above 170,
      // otherwise type 1, so a source greying to 200 gives 2.
      const int type = in.CalibrateMode == 0 ? 3 : (GetRValue(GrayFromColor(in.Source)) > 170 ? 2 : 1);
      Tbitmapeditor().CalibrateColors(b, area, type, d);
      break;
    }
    case 17:
      // Tolerance 0..100 becomes 0.0..1.0.
      if (in.Source != in.Destination) pix.ReplaceColor(b, RECT, in.Source, in.Destination, S1 / 100.0);
      break;
    case 18: {
      double red = 0, green = 0;
      GrayscaleWeights(S1, S2, S3, red, green);
      pix.Grayscale(b, RECT, red, green);
      break;
    }
    case 19:
      pix.Negative(b, RECT);
      break;
    case 20:
      // S1 is the colour count, 4..1000 on its slider.
      OptimizedPalette(b, S1);
      break;
    default:
      break;
  }
#undef RECT
}
